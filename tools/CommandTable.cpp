// The tool's commands and their options: what the parser accepts and what
// the help, the manual page and the completion scripts say.
#include <string>

#include "joiners/SegmentOpener.h"
#include "tools/CommandLine.h"

namespace qm::tool {

namespace {

// The tables are laid out by hand, a row per option and a paragraph per text.
// clang-format off
const OptionSpec kHelp{"help", 'h', nullptr, "print this command's usage and options, then exit"};
const OptionSpec kQuiet{"quiet", 'q', nullptr, "no progress bar; given twice (-qq), no warnings either"};
const OptionSpec kStrict{"strict", 0, nullptr,
                         "a skipped segment or a list cut at its 1000th entry is an error"};
const OptionSpec kNoClobber{"no-clobber", 'n', nullptr, "never replace an existing file; stop instead"};
const OptionSpec kOverwrite{"overwrite", 'y', nullptr, "replace an existing file without asking"};
const OptionSpec kFollow{"follow", 'f', nullptr,
                         "follow a recording still being captured: its bytes as they are recorded, until it "
                         "ends (not for AVI)"};
const OptionSpec kIdle{"idle", 0, "SECONDS",
                       "with --follow, the recording has ended once nothing has grown for SECONDS (default 10)",
                       0, 86400};
const std::string kFilesInFlightHelp =
    "open up to N segment files at once (" + std::to_string(SegmentOpener::kMinFilesInFlight) + " to " +
    std::to_string(SegmentOpener::kMostFilesInFlight) + "; default " +
    std::to_string(SegmentOpener::kDefaultFilesInFlight) +
    ", or QUILLMARK_FILES_IN_FLIGHT): more for slow network storage, 1 to open each in turn";
const OptionSpec kFilesInFlight{"files-in-flight", 0, "N", kFilesInFlightHelp.c_str(),
                                SegmentOpener::kMinFilesInFlight, SegmentOpener::kMostFilesInFlight};

}  // namespace

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {"info", "", "LIST_OR_FILE", 1, 1, "show how a segment list or a media file is joined",
         "Prints the stream's subtype, the duration, frame size and rate where the stream says them, "
         "each segment accepted or skipped with its reason, its size and where it starts in the virtual "
         "file (in bytes and in seconds), and the total length, one 'key: value' per line. With --json "
         "the same facts are one JSON object; a name that is not valid UTF-8 gets a display form and, "
         "beside it, an escaped form that keeps every byte.\n\n"
         "Each skipped segment is warned of on standard error. Exit status 0, 1 when the list or file "
         "cannot be used, 2 for a usage error, 3 when --strict finds a skipped segment.",
         {{"json", 0, nullptr, "print the facts as one JSON object"}, kStrict, kFilesInFlight, kQuiet, kHelp}},
        {"cat", "-o OUT", "LIST_OR_FILE", 1, 1, "write the joined virtual file",
         "Writes the whole virtual file to OUT ('-' for standard output). A regular file is written beside "
         "OUT and takes its place only when complete, so a failed or interrupted run leaves what was there. "
         "An existing OUT is replaced only with -y; without -y or -n the tool asks when standard input is "
         "a terminal and otherwise refuses. A segment or the list itself is never written over.\n\n"
         "Each skipped segment is warned of on standard error; a progress bar shows on a terminal. Exit "
         "status 0, 1 when the list cannot be used or OUT cannot be written, 2 for a usage error, 3 when "
         "--strict finds a skipped segment (nothing is written).",
         {{"output", 'o', "OUT", "where to write the virtual file ('-' for standard output)"},
          kFollow, kIdle, kStrict, kNoClobber, kOverwrite, kFilesInFlight, kQuiet, kHelp}},
        {"list", "-o LIST", "FILE...", 0, -1, "write a segment list of files",
         "Writes a .dzl or .mzl list naming the files (or, with --series, every file in FILE's folder whose "
         "name differs from FILE's only in its running number) in natural order: numbers by value, letters "
         "by code point without regard to case. The kind of stream most of the files share decides which "
         "are listed (on a tie, the first file's); each file left out is warned of with the reason, and so "
         "are repeated and missing numbers of a series. Each entry is checked to open the very file given; "
         "it is relative to the list's folder where such a name does, else absolute. An existing list is "
         "replaced only with -y, as cat does.\n\n"
         "Exit status 0, 1 when no file can be listed or LIST cannot be written, 2 for a usage error.",
         {{"output", 'o', "LIST", "the list to write; its extension (.dzl or .mzl) says its kind"},
          {"series", 0, "FILE", "list the files of FILE's series instead of files given"},
          kNoClobber, kOverwrite, kQuiet, kHelp}},
        {"mount", "", "LIST_OR_FILE MOUNTPOINT", 2, 2, "show the virtual file in a folder (Linux, FUSE)",
         "Shows the virtual file as a read-only file in MOUNTPOINT until Ctrl-C, SIGTERM or fusermount3 -u. "
         "A segment that goes away, shrinks or changes makes the reads of its bytes fail. Each skipped "
         "segment is warned of on standard error.\n\n"
         "Exit status 0 once unmounted, 1 when the list cannot be used (or --strict finds a skipped "
         "segment), 2 for a usage error, 3 when the mountpoint cannot be used, 4 when FUSE is unavailable.",
         {{"daemon", 'd', nullptr, "detach once the file is mounted"}, kFollow, kIdle, kStrict, kFilesInFlight, kQuiet,
          kHelp}},
    };
    // clang-format on

    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace qm::tool
