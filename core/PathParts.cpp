/*
 * Cuts a path from both ends inward, drive first, then folder, then extension, and what remains is
 * the name; joined again in order, the four parts give the path back.
 */
#include "core/PathParts.h"

namespace qm {

namespace {
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

PathParts PathParts::Split(const std::string& path) {
    PathParts parts;
    std::string rest = path;
    if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
        parts.drive = rest.substr(0, 2);
        rest.erase(0, 2);
    }
    const size_t slash = rest.find_last_of("\\/");
    if (slash != std::string::npos) {
        parts.folder = rest.substr(0, slash + 1);
        rest.erase(0, slash + 1);
    }
    // The folder is already cut off, so a dot in it cannot count: "a.b/c" has no extension.
    const size_t dot = rest.rfind('.');
    if (dot != std::string::npos) {
        parts.extension = rest.substr(dot);
        rest.erase(dot);
    }
    parts.name = rest;
    return parts;
}

}  // namespace qm
