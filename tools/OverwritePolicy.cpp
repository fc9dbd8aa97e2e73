/*
 * Decides whether an output may take the place of an existing regular file. OverwriteFrom turns
 * the two options into one policy, and MayReplace applies it to a path. The user is asked only
 * under Ask with a terminal on standard input; otherwise the answer follows from the path and the
 * policy.
 */
#include "tools/OverwritePolicy.h"

#include "tools/CommandLine.h"
#include "tools/OutputTarget.h"

namespace qm::tool {

bool OverwriteFrom(const ParsedOptions& options, Overwrite* policy, std::string* why) {
    const bool never = options.Has("no-clobber"), always = options.Has("overwrite");
    if (never && always) {
        *why = "-n (--no-clobber) and -y (--overwrite) contradict each other";
        return false;
    }
    *policy = never ? Overwrite::Never : always ? Overwrite::Always : Overwrite::Ask;
    return true;
}

bool MayReplace(const std::string& path, Overwrite policy, std::FILE* err) {
    if (path == "-" || policy == Overwrite::Always || !HoldsExistingFile(path)) return true;
    // A name for standard output (/dev/stdout): the shell that opened it has
    // already decided about what was there.
    if (IsStandardOutput(path)) return true;
    if (policy == Overwrite::Never) {
        std::fprintf(err, "quillmark: '%s' exists; not replaced (-n)\n", path.c_str());
        return false;
    }
    if (!IsTerminal(stdin)) {
        std::fprintf(err, "quillmark: '%s' exists; not replaced (-y replaces it)\n", path.c_str());
        return false;
    }
    std::fprintf(err, "quillmark: '%s' exists. Replace it? [y/N] ", path.c_str());
    std::fflush(err);
    char answer[16] = {};
    // Only the first character counts, so "yes" agrees, while a bare Enter, end of input or a read
    // error keeps the file.
    const bool yes = std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y');
    if (!yes) std::fprintf(err, "quillmark: '%s' not replaced\n", path.c_str());
    return yes;
}

}  // namespace qm::tool
