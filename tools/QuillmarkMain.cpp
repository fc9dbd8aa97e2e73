// quillmark: inspects a recording's segments and writes out its virtual file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/LocalMemory.h"
#include "platform/PlatformTypes.h"
#include "platform/WidePath.h"
#include <shellapi.h>
#endif

#include "tools/CatCommand.h"
#include "tools/InfoCommand.h"
#include "tools/mount/MountCommand.h"
#include "tools/ListCommand.h"

namespace {

constexpr int kUsageError = 2;

int Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: quillmark info [--json] [--strict] LIST_OR_FILE\n"
                 "       quillmark cat [--strict] LIST_OR_FILE -o OUT\n"
                 "       quillmark list -o LIST FILE... | quillmark list --series FILE -o LIST\n"
                 "       quillmark mount [-d|--daemon] LIST_OR_FILE MOUNTPOINT\n"
                 "       quillmark --version\n"
                 "LIST_OR_FILE is a segment list (.dzl or .mzl) or a single media file.\n"
                 "info prints the stream's subtype, the segments, each accepted or skipped with\n"
                 "its reason, size and virtual start, and the total length, one 'key: value' per\n"
                 "line (--json: the same as one JSON object).\n"
                 "cat writes the whole virtual file to OUT ('-' for standard output).\n"
                 "Each skipped segment is warned of on standard error; --strict makes a skipped\n"
                 "segment or a list cut at its 1000th entry an error (exit status 3, cat writes\n"
                 "nothing).\n"
                 "list writes a .dzl or .mzl list of the files (or of FILE's series: the same name\n"
                 "with a running number) in natural order, warning of each file it leaves out.\n"
                 "mount shows the virtual file as a read-only file in MOUNTPOINT (Linux, FUSE) until\n"
                 "Ctrl-C, SIGTERM or fusermount3 -u; -d detaches once it is mounted. Exit status 1: the\n"
                 "list cannot be used; 3: the mountpoint cannot be used; 4: FUSE is unavailable.\n");
    return to == stdout ? 0 : kUsageError;
}

int Run(int argc, char** argv, const std::vector<std::string>& names) {
    if (argc < 2) return Usage(stderr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") return Usage(stdout);
    if (command == "--version" || command == "version") {
        std::printf("quillmark %s\n", QM_VERSION_TEXT);
        return 0;
    }
    // The commands that take their own arguments get them in UTF-8 too.
    std::vector<char*> utf8(names.size() + 1, nullptr);
    for (size_t i = 0; i < names.size(); ++i) utf8[i] = const_cast<char*>(names[i].c_str());
    if (command == "mount") return qm::tool::RunMount(argc - 2, utf8.data() + 2, stdout, stderr);

    if (command == "list") {
        const int code = qm::tool::RunListCommand(argc - 2, utf8.data() + 2, stdout, stderr);
        return code == kUsageError ? Usage(stderr) : code;
    }

    std::string name, outPath;
    bool haveName = false, haveOut = false;
    qm::tool::InfoOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strict") {
            options.strict = true;
        } else if (arg == "--json" && command == "info") {
            options.json = true;
        } else if (arg == "-o" && command == "cat") {
            if (i + 1 >= argc || haveOut) return Usage(stderr);
            outPath = names[++i];
            haveOut = true;
        } else if (!haveName) {
            name = names[i];
            haveName = true;
        } else {
            std::fprintf(stderr, "quillmark: unexpected argument '%s'\n", arg.c_str());
            return Usage(stderr);
        }
    }
    if (!haveName) return Usage(stderr);
    if (command == "info") return qm::tool::RunInfo(name, stdout, stderr, options);
    if (command == "cat") {
        if (!haveOut) {
            std::fprintf(stderr, "quillmark: cat needs -o OUT ('-' for standard output)\n");
            return kUsageError;
        }
        return qm::tool::RunCat(name, outPath, stderr, options.strict);
    }
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", command.c_str());
    return Usage(stderr);
}

// The arguments as the core reads names: UTF-8. On Windows they are taken
// from the wide command line, so that a name in any language arrives whole
// (argv holds them in the code page, with '?' for what it lacks).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
#ifdef _WIN32
    int count = 0;
    const qm::LocalMemory<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (wide && count == argc)
        for (int i = 0; i < argc; ++i) qm::Utf8OfWide(wide.Get()[i], &args[i]);
#endif
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv, Utf8Arguments(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmark: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quillmark: unexpected failure\n");
    }
    return 1;
}
