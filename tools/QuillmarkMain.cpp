// quillmark: inspects a recording's segments and writes out its virtual file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/CatCommand.h"
#include "tools/InfoCommand.h"
#include "tools/ListCommand.h"

namespace {

constexpr int kUsageError = 2;

int Usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: quillmark info LIST_OR_FILE\n"
                 "       quillmark cat LIST_OR_FILE -o OUT\n"
                 "       quillmark list -o LIST FILE... | quillmark list --series FILE -o LIST\n"
                 "LIST_OR_FILE is a segment list (.dzl or .mzl) or a single media file.\n"
                 "info prints the stream's subtype, the segments, each accepted or skipped with\n"
                 "its size and virtual start, and the total length, one 'key: value' per line.\n"
                 "cat writes the whole virtual file to OUT ('-' for standard output).\n"
                 "list writes a .dzl or .mzl list of the files (or of FILE's series: the same name\n"
                 "with a running number) in natural order, warning of each file it leaves out.\n");
    return to == stdout ? 0 : kUsageError;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") return Usage(stdout);

    if (command == "list") {
        const int code = qm::tool::RunListCommand(argc - 2, argv + 2, stdout, stderr);
        return code == kUsageError ? Usage(stderr) : code;
    }

    std::string name, outPath;
    bool haveName = false, haveOut = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" && command == "cat") {
            if (i + 1 >= argc || haveOut) return Usage(stderr);
            outPath = argv[++i];
            haveOut = true;
        } else if (!haveName) {
            name = arg;
            haveName = true;
        } else {
            std::fprintf(stderr, "quillmark: unexpected argument '%s'\n", arg.c_str());
            return Usage(stderr);
        }
    }
    if (!haveName) return Usage(stderr);
    if (command == "info") return qm::tool::RunInfo(name, stdout, stderr);
    if (command == "cat") {
        if (!haveOut) {
            std::fprintf(stderr, "quillmark: cat needs -o OUT ('-' for standard output)\n");
            return kUsageError;
        }
        return qm::tool::RunCat(name, outPath, stderr);
    }
    std::fprintf(stderr, "quillmark: unknown command '%s'\n", command.c_str());
    return Usage(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmark: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quillmark: unexpected failure\n");
    }
    return 1;
}
