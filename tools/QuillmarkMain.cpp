// quillmark: inspects a recording's segments and writes out its virtual file.
#include <algorithm>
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
#include "tools/ExitCodes.h"
#include "tools/FollowCommand.h"
#include "tools/InfoCommand.h"
#include "tools/ListCommand.h"
#include "tools/Recording.h"
#include "tools/ToolOptions.h"
#include "tools/Utf8Text.h"
#include "tools/mount/MountCommand.h"

namespace {

using qm::tool::CommandSpec;
using qm::tool::kExitUsage;

// Returns the exit code so that callers can end with a single return. An empty command leaves the
// hint at 'quillmark --help'; with "cat" the added space makes it 'quillmark cat --help'. The
// joined temporary lives until fprintf returns, so its c_str() holds for the call.
int UsageError(const std::string& command, const std::string& why) {
    std::fprintf(stderr, "quillmark: %s\n", why.c_str());
    std::fprintf(stderr, "Try 'quillmark %s--help'.\n", command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

// What `--help` and the build's manual page and completion scripts ask for.
int RunToolOption(const std::vector<std::string>& args) {
    // Run has already checked that args[1] exists and is longer than a lone '-'.
    const std::string& option = args[1];
    const bool alone = args.size() == 2;
    if (alone && (option == "-h" || option == "--help")) {
        qm::tool::WriteToolHelp(stdout);
        return 0;
    }
    if (alone && option == "--version") {
        std::printf("quillmark %s\n", QM_VERSION_TEXT);
        return 0;
    }
    if (alone && option == "--manual-page") {
        qm::tool::WriteManualPage(stdout);
        return 0;
    }
    // The size is tested before args[2] is read; a missing shell name, an extra argument or a
    // false result all fall through to the usage error below.
    if (option == "--completion" && args.size() == 3 && qm::tool::WriteCompletion(args[2], stdout)) return 0;
    if (option == "--completion") return UsageError("", "--completion takes 'bash' or 'zsh'");
    std::vector<std::string> known = {"--help", "--version", "--manual-page", "--completion"};
    // Only a known option with extra arguments gets here. "-h" is tested apart, which keeps it out
    // of the spellings suggested below.
    if (std::find(known.begin(), known.end(), option) != known.end() || option == "-h")
        return UsageError("",
                          "'" + option + "' takes no argument; 'quillmark COMMAND --help' shows a command's options");
    // Added only after the test above, which must match options alone; a command typed with dashes
    // can then be compared with the real names.
    for (const CommandSpec& c : qm::tool::Commands()) known.push_back(c.name);
    std::string why = "unknown option '" + option + "'";
    const std::string nearest = qm::tool::ClosestSpelling(option, known);
    if (!nearest.empty()) why += "; did you mean '" + nearest + "'?";
    return UsageError("", why + " (a command comes first: 'quillmark COMMAND [OPTION]...')");
}

// The options the command line gave, for the command to run.
qm::tool::ToolOptions OptionsOf(const CommandSpec& command, const qm::tool::ParsedOptions& parsed) {
    qm::tool::ToolOptions options;
    options.json = parsed.Has("json");
    options.strict = parsed.Has("strict");
    options.daemon = parsed.Has("daemon");
    options.follow = parsed.Has("follow");
    options.openOnRead = parsed.Has("open-on-read");
    options.idleSeconds = parsed.Number("idle", options.idleSeconds);
    // Without a progress bar, the first -q already quiets the warnings.
    const int quiet = parsed.Count("quiet");
    // With a progress bar the count passes unchanged, so one -q gives 1; without one, -q and -q -q
    // both give 2.
    options.quiet = command.progressBar ? quiet : (quiet > 0 ? 2 : 0);
    options.output = parsed.Value("output");
    options.series = parsed.Value("series");
    options.operands = parsed.operands;
    options.filesInFlight = parsed.Number("files-in-flight", 0);
    // The environment is asked only when the command has this option and no number came from it,
    // so other commands never warn about the variable. A 0 that remains leaves the choice to the
    // load's configured default.
    if (options.filesInFlight == 0 && qm::tool::OptionOf(command, "files-in-flight"))
        options.filesInFlight = qm::tool::FilesInFlightFromEnvironment(options.Warnings(stderr));
    return options;
}

// Settles help and usage errors first, then hands over to one command and returns its exit code.
// Errors found before the command is known pass "" to UsageError, later ones pass its name.
int Run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        qm::tool::WriteToolHelp(stderr);
        return kExitUsage;
    }
    const std::string& name = args[1];
    // A lone "-" or an empty argument is not an option here: it is looked up as a command name.
    if (name.size() > 1 && name[0] == '-') return RunToolOption(args);
    const CommandSpec* command = qm::tool::FindCommand(name);
    if (!command) return UsageError("", qm::tool::UnknownCommandText(name));

    const std::vector<std::string> rest(args.begin() + 2, args.end());
    qm::tool::ParsedOptions parsed;
    std::string why;
    if (!qm::tool::ParseCommandLine(*command, rest, &parsed, &why)) return UsageError(name, why);
    // Answered before the checks below, so 'quillmark cat --help' needs no -o.
    if (parsed.Has("help")) {
        qm::tool::WriteCommandHelp(*command, stdout);
        return 0;
    }
    if (name == "help") {
        if (parsed.operands.empty()) {
            qm::tool::WriteToolHelp(stdout);
            return 0;
        }
        const CommandSpec* asked = qm::tool::FindCommand(parsed.operands.front());
        if (!asked) return UsageError(name, qm::tool::UnknownCommandText(parsed.operands.front()));
        qm::tool::WriteCommandHelp(*asked, stdout);
        return 0;
    }
    if (name == "version") {
        std::printf("quillmark %s\n", QM_VERSION_TEXT);
        return 0;
    }

    // Built only after help and version have returned, because it may read the environment and
    // print a warning.
    qm::tool::ToolOptions options = OptionsOf(*command, parsed);
    if (!qm::tool::OverwriteFrom(parsed, &options.overwrite, &why)) return UsageError(name, why);
    if (parsed.Has("idle") && !options.follow) return UsageError(name, "--idle goes with --follow");
    // A followed recording grows by its list or its series: one name.
    if (options.follow && options.operands.size() != (name == "mount" ? 2u : 1u))
        return UsageError(name, "--follow takes one list or file");
    if (name == "info") return qm::tool::RunInfo(options.operands, stdout, stderr, options);
    if (name == "mount") return qm::tool::RunMount(options, stdout, stderr);
    // From here on anything but cat is run as list, so a new command needs its own branch above
    // this line.
    if (!parsed.Has("output")) return UsageError(name, name + " needs -o " + (name == "cat" ? "OUT" : "LIST"));
    // Catches -o given with an empty value, which Has alone lets through.
    if (options.output.empty()) return UsageError(name, "-o names no file");
    // The --follow check above left cat exactly one operand, so operands[0] exists.
    if (name == "cat")
        return options.follow ? qm::tool::RunCatFollow(options.operands[0], options, stderr)
                              : qm::tool::RunCat(options.operands, options, stderr);
    // Equal means both given or both absent, and either is refused.
    if (options.operands.empty() == options.series.empty())
        return UsageError(name, "list takes either FILE... or --series FILE");
    const std::string problem = qm::tool::ListOutputNameProblem(options.output);
    if (!problem.empty()) return UsageError(name, problem);
    return qm::tool::RunList(options, stdout, stderr);
}

// The arguments as the core reads names: UTF-8. On Windows they are taken
// from the wide command line, so that a name in any language arrives whole
// (argv holds them in the code page, with '?' for what it lacks).
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // The program's name stays at index 0, so the command is args[1]. On Windows these copies also
    // remain as the fallback.
    std::vector<std::string> args(argv, argv + argc);
#ifdef _WIN32
    int count = 0;
    const qm::LocalMemory<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    // The C runtime and CommandLineToArgvW split by their own rules; if the counts differ, the
    // indexes may not match, and the code page arguments are kept.
    if (wide && count == argc)
        for (int i = 0; i < argc; ++i) qm::Utf8OfWide(wide.Get()[i], &args[i]);
#endif
    return args;
}

}  // namespace

// Exceptions from reading the arguments or from running a command end here as one line on standard
// error and exit code 1.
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
