// Whether `cat -o` and `list -o` may replace a file that is already there.
#pragma once

#include <cstdio>
#include <string>

namespace qm::tool {

class ParsedOptions;

enum class Overwrite {
    Ask,     // asked on a terminal; refused when standard input is not one
    Never,   // -n, --no-clobber
    Always,  // -y, --overwrite
};

// From -n and -y; false with why when both are given.
bool OverwriteFrom(const ParsedOptions& options, Overwrite* policy, std::string* why);

// True when writing path replaces nothing, or the policy (or the user's
// answer) allows it; otherwise says so on err. Devices, FIFOs and standard
// output ('-', or a name for it) are never asked about: nothing there is lost
// by this run.
bool MayReplace(const std::string& path, Overwrite policy, std::FILE* err);

}  // namespace qm::tool
