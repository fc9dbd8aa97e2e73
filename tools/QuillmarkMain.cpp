// quillmark: inspects a recording's segments and writes out its virtual file.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/LocalMemory.h"
#include "platform/PlatformTypes.h"
#include "platform/WidePath.h"
#endif

#include "tools/CatCommand.h"
#include "tools/CommandLine.h"
#include "tools/FollowCommand.h"
#include "tools/InfoCommand.h"
#include "tools/ListCommand.h"
#include "tools/ToolOptions.h"
#include "tools/mount/MountCommand.h"

namespace {

constexpr int kUsageError = 2;

using qm::tool::CommandSpec;

int UsageError(const std::string& command, const std::string& why) {
    std::fprintf(stderr, "quillmark: %s\n", why.c_str());
    std::fprintf(stderr, "Try 'quillmark %s--help'.\n", command.empty() ? "" : (command + " ").c_str());
    return kUsageError;
}

// What `--help` and the build's manual page and completion scripts ask for.
int RunToolOption(const std::vector<std::string>& args) {
    const std::string& option = args[1];
    if (option == "-h" || option == "--help") {
        qm::tool::WriteToolHelp(stdout);
        return 0;
    }
    if (option == "--version") {
        std::printf("quillmark %s\n", QM_VERSION_TEXT);
        return 0;
    }
    if (option == "--manual-page") {
        qm::tool::WriteManualPage(stdout);
        return 0;
    }
    if (option == "--completion" && args.size() == 3 && qm::tool::WriteCompletion(args[2], stdout)) return 0;
    std::vector<std::string> known = {"--help", "--version", "--manual-page", "--completion"};
    for (const CommandSpec& c : qm::tool::Commands()) known.push_back(c.name);
    if (option == "--completion") return UsageError("", "--completion takes 'bash' or 'zsh'");
    std::string why = "unknown option '" + option + "'";
    const std::string nearest = qm::tool::ClosestSpelling(option, known);
    if (!nearest.empty()) why += "; did you mean '" + nearest + "'?";
    return UsageError("", why);
}

int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        qm::tool::WriteToolHelp(stderr);
        return kUsageError;
    }
    std::string name = args[1];
    std::vector<std::string> rest(args.begin() + 2, args.end());
    if (name == "help" || name == "version") {
        if (name == "version" || rest.empty()) return RunToolOption({args[0], "--" + name});
        // "help CMD" is "CMD --help".
        name = rest.front();
        rest = {"--help"};
    }
    if (name.size() > 1 && name[0] == '-') return RunToolOption(args);
    const CommandSpec* command = qm::tool::FindCommand(name);
    if (!command) {
        std::vector<std::string> known;
        for (const CommandSpec& c : qm::tool::Commands()) known.push_back(c.name);
        std::string why = "unknown command '" + name + "'";
        const std::string nearest = qm::tool::ClosestSpelling(name, known);
        if (!nearest.empty()) why += "; did you mean '" + nearest + "'?";
        return UsageError("", why);
    }

    qm::tool::ParsedOptions parsed;
    std::string why;
    if (!qm::tool::ParseCommandLine(*command, rest, &parsed, &why)) return UsageError(name, why);
    if (parsed.Has("help")) {
        qm::tool::WriteCommandHelp(*command, stdout);
        return 0;
    }
    qm::tool::ToolOptions options;
    options.json = parsed.Has("json");
    options.strict = parsed.Has("strict");
    options.daemon = parsed.Has("daemon");
    options.follow = parsed.Has("follow");
    options.idleSeconds = parsed.Number("idle", options.idleSeconds);
    if (parsed.Has("idle") && !options.follow) return UsageError(name, "--idle goes with --follow");
    options.quiet = parsed.Count("quiet");
    options.output = parsed.Value("output");
    options.series = parsed.Value("series");
    options.operands = parsed.operands;
    options.filesInFlight = parsed.Number("files-in-flight", options.filesInFlight);
    if (!qm::tool::OverwriteFrom(parsed, &options.overwrite, &why)) return UsageError(name, why);

    if (name == "info") return qm::tool::RunInfo(options.operands[0], stdout, stderr, options);
    if (name == "mount") return qm::tool::RunMount(options, stdout, stderr);
    if (!parsed.Has("output")) return UsageError(name, name + " needs -o " + (name == "cat" ? "OUT" : "LIST"));
    if (options.output.empty()) return UsageError(name, "-o names no file");
    if (name == "cat")
        return options.follow ? qm::tool::RunCatFollow(options.operands[0], options, stderr)
                              : qm::tool::RunCat(options.operands[0], options, stderr);
    if (options.operands.empty() == options.series.empty())
        return UsageError(name, "list takes either FILE... or --series FILE");
    return qm::tool::RunList(options, stdout, stderr);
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
        return Run(Utf8Arguments(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmark: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quillmark: unexpected failure\n");
    }
    return 1;
}
