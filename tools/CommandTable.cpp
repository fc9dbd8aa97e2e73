// The tool's commands and their options: what the parser accepts and what
// the help, the manual page and the completion scripts say.
#include <string>

#include "joiners/SegmentOpener.h"
#include "tools/CommandLine.h"
#include "tools/ExitCodes.h"

namespace qm::tool {

namespace {

// The tables are laid out by hand, a row per option and a paragraph per text.
// clang-format off
const OptionSpec kHelp{"help", 'h', nullptr, "print this command's usage and options, then exit"};
// Shares its long name and letter with kQuietWarnings, so parsed options are looked up the same
// way and only the help differs. It belongs in a row whose progressBar is true, as cat's is.
const OptionSpec kQuietProgress{"quiet", 'q', nullptr, "no progress bar; given twice (-qq), no warnings either"};
const OptionSpec kQuietWarnings{"quiet", 'q', nullptr, "no warnings on standard error (errors still show)"};
// The help spells the exit status as a digit, so it has to change together with kExitIncomplete.
// The commands that take this option list that code among their exits.
const OptionSpec kStrict{"strict", 0, nullptr,
                         "a skipped segment or a list cut at its 1000th entry is an error (exit status 3)"};
// Offered together with kOverwrite by cat and list. A row has no field for options that exclude
// each other, so the table cannot express that rule.
const OptionSpec kNoClobber{"no-clobber", 'n', nullptr, "never replace an existing file; stop instead"};
const OptionSpec kOverwrite{"overwrite", 'y', nullptr, "replace an existing file without asking"};
const OptionSpec kFollow{"follow", 'f', nullptr,
                         "follow a recording still being captured: its bytes as they are recorded, until it "
                         "ends (not for AVI)"};
// The nonzero upper bound is what makes the value a checked whole number. RunCatFollow multiplies
// it by 1000, and 86400 gives 86,400,000 milliseconds, which still fits a 32-bit int. The default
// of 10 stands here only as text, since OptionSpec has no field for one.
const OptionSpec kIdle{"idle", 0, "SECONDS",
                       "with --follow, the recording has ended once nothing has grown for SECONDS (default 10)",
                       0, 86400};
// A named string because OptionSpec keeps only a pointer: c_str() of a temporary would dangle. It
// must stay above kFilesInFlight, as objects at namespace scope in one file are initialized in the
// order they are defined.
const std::string kFilesInFlightHelp =
    "open up to N segment files at once (" + std::to_string(SegmentOpener::kMinFilesInFlight) + " to " +
    std::to_string(SegmentOpener::kMostFilesInFlight) + "; default " +
    std::to_string(SegmentOpener::kDefaultFilesInFlight) +
    ", or QUILLMARK_FILES_IN_FLIGHT): more for slow network storage, 1 to open each in turn";
// The bounds are the constants the help text was built from, so what is accepted and what is
// documented change together.
const OptionSpec kFilesInFlight{"files-in-flight", 0, "N", kFilesInFlightHelp.c_str(),
                                SegmentOpener::kMinFilesInFlight, SegmentOpener::kMostFilesInFlight};

const OptionSpec kOpenOnRead{"open-on-read", 0, nullptr,
                             "for MPEG, transport and H.264 streams: take each segment's size from its folder's "
                             "listing and open it at its first read, not at the load (AVI segments, and --strict, "
                             "open every segment at the load)"};
// Same option name as kOpenOnRead with other help, so a command line written for cat also fits
// mount. A row takes one of the two, not both.
const OptionSpec kOpenOnReadMount{"open-on-read", 0, nullptr,
                                  "taken as info and cat take it; the mount opens every segment at the load all "
                                  "the same, to watch each one from the start"};

// Shared by the info, cat and mount texts. Being an array and not a literal, it cannot be joined
// by placing it beside one, which is why those texts begin as a std::string and use +.
const char kGivenFiles[] =
    "LIST_OR_FILE is a segment list (.dzl or .mzl), or one or more media files, joined in the order given as a "
    "list naming them would join them.";

}  // namespace

// The texts and the table are built at the first call and live until the program ends, so
// references and pointers into them stay good. The first call copies the option constants above,
// so it must not come from another file's static initializer, which may run before they are set.
const std::vector<CommandSpec>& Commands() {
    // Static because the row below stores only c_str(): an ordinary local would leave description
    // dangling once this call returned. The blank line made by "\n\n" separates the paragraphs.
    static const std::string infoText = std::string(
        "Prints the stream's subtype, the duration, frame size and rate where the stream says them, "
        "each segment accepted or skipped with its reason, its size and where it starts in the virtual "
        "file (in bytes and in seconds), and the total length, one 'key: value' per line. With --json "
        "the same facts are one JSON object; a name that is not valid UTF-8 gets a display form and, "
        "beside it, an escaped form that keeps every byte.\n\n") + kGivenFiles +
        " Each skipped segment is warned of on standard error.";
    static const std::string catText = std::string(
        "Writes the whole virtual file to OUT ('-' for standard output). A regular file is written beside "
        "OUT and takes its place only when complete, so a failed or interrupted run leaves what was there. "
        "An existing OUT is replaced only with -y; without -y or -n the tool asks when standard input is "
        "a terminal and otherwise refuses. A segment or the list itself is never written over.\n\n") +
        kGivenFiles + " Each skipped segment is warned of on standard error; a progress bar shows on a terminal. "
        "With --strict nothing is written when something is left out.";
    static const std::string mountText = std::string(
        "Shows the virtual file as a read-only file in MOUNTPOINT, named after the list (or the first file) "
        "with its container's extension, until Ctrl-C, SIGTERM or fusermount3 -u. A segment that goes away, "
        "shrinks or changes makes the reads of its bytes fail. Each skipped segment is warned of on standard "
        "error.\n\n") + kGivenFiles;
    // Rows are filled by position, so a later field can be set only by giving those before it:
    // list spells out its operand kind and false just to reach otherForm. It accepts 0 operands
    // because --series FILE can stand in for them, while mount needs 2, one source and the
    // mountpoint. The vector copies each OptionSpec, but the texts behind the pointers are shared
    // and must outlive it.
    static const std::vector<CommandSpec> commands = {
        {"info", "", "LIST_OR_FILE...", 1, -1, "show how a segment list or media files are joined",
         infoText.c_str(),
         {{"json", 0, nullptr, "print the facts as one JSON object"}, kStrict, kFilesInFlight, kOpenOnRead,
          kQuietWarnings, kHelp},
         {kExitDone, kExitFailed, kExitUsage, kExitIncomplete}},
        {"cat", "-o OUT", "LIST_OR_FILE...", 1, -1, "write the joined virtual file",
         catText.c_str(),
         {{"output", 'o', "OUT", "where to write the virtual file ('-' for standard output)"},
          kFollow, kIdle, kStrict, kNoClobber, kOverwrite, kFilesInFlight, kOpenOnRead, kQuietProgress, kHelp},
         {kExitDone, kExitFailed, kExitUsage, kExitIncomplete, kExitSignalBase}, OperandKind::Files, true},
        {"list", "-o LIST", "FILE...", 0, -1, "write a segment list of files",
         "Writes a .dzl or .mzl list naming the files (or, with --series, every file in FILE's folder whose "
         "name differs from FILE's only in its running number) in natural order: numbers by value, letters "
         "by code point without regard to case. The kind of stream most of the files share decides which "
         "are listed (on a tie, the first file's); a piece that a recorder or split cut from such a stream "
         "is kept after the file before it, with a note; each file left out (a segment list among them "
         "too, this very list included) is warned of with the reason, and so are repeated and missing "
         "numbers of a series. Each entry is checked to open the very file given; "
         "it is relative to the list's folder where such a name does, else absolute. An existing list is "
         "replaced only with -y, as cat does. With -o - the list is printed instead, its entries relative "
         "to the current folder.",
         {{"output", 'o', "LIST", "the list to write; its extension (.dzl or .mzl) says its kind ('-': print it)"},
          {"series", 0, "FILE", "list the files of FILE's series instead of files given"},
          kNoClobber, kOverwrite, kQuietWarnings, kHelp},
         {kExitDone, kExitFailed, kExitUsage}, OperandKind::Files, false, "-o LIST --series FILE"},
        {"mount", "", "LIST_OR_FILE... MOUNTPOINT", 2, -1, "show the virtual file in a folder (Linux, FUSE)",
         mountText.c_str(),
         {{"daemon", 'd', nullptr, "detach once the file is mounted"}, kFollow, kIdle, kStrict, kFilesInFlight,
           kOpenOnReadMount, kQuietWarnings, kHelp},
         {kExitDone, kExitFailed, kExitUsage, kExitIncomplete, kExitMountPoint, kExitNoFuse},
         OperandKind::FilesThenMountPoint},
        {"help", "", "[COMMAND]", 0, 1, "show the tool's or a command's usage and options",
         "Without COMMAND, what 'quillmark --help' shows; with one, what 'quillmark COMMAND --help' shows.",
         {kHelp}, {kExitDone, kExitUsage}, OperandKind::Command},
        {"version", "", "", 0, 0, "show the version",
         "Prints 'quillmark' and the version, as 'quillmark --version' does.",
         {kHelp}, {kExitDone, kExitUsage}, OperandKind::None},
    };
    // clang-format on

    return commands;
}

// The match is exact and case-sensitive: "info" is found, "Info" and "inf" are not. The comparison
// is by characters, since one side is a std::string.
const CommandSpec* FindCommand(const std::string& name) {
    // Bound by reference because the address is returned: a copy would be gone when the loop
    // ended, while the element stays in the static table.
    for (const CommandSpec& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace qm::tool
