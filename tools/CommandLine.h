// The options of every subcommand, parsed one way: "--name", "--name=value",
// "--name value", "-x", "-xVALUE", "-x VALUE", bundled flags ("-qq"), and "--"
// ending the options. Help text, the manual page and shell completion are
// written from the same tables.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qm::tool {

struct OptionSpec {
    const char* longName;   // without the dashes
    char shortName;         // 0 when there is none
    const char* valueName;  // null for a flag
    const char* help;
    // A value that must be a whole number from least to most; most 0: any text.
    int least = 0;
    int most = 0;
};

// What a command's operands name, for the completion scripts.
enum class OperandKind { None, Files, Command, FilesThenMountPoint };

struct CommandSpec {
    const char* name;
    const char* required;  // the options it cannot do without, as the usage line shows them: "-o OUT"
    const char* operands;  // as the usage line shows them: "LIST_OR_FILE"
    int minOperands;
    int maxOperands;          // -1: any number
    const char* summary;      // one line
    const char* description;  // paragraphs separated by blank lines
    std::vector<OptionSpec> options;
    std::vector<int> exits;  // the exit codes it gives (tools/ExitCodes.h), as its help lists them
    OperandKind operandKind = OperandKind::Files;
    // Where it shows a progress bar, -q hides that and -qq the warnings
    // too; elsewhere -q hides the warnings.
    bool progressBar = false;
    const char* otherForm = nullptr;  // a second usage line's options and operands: "-o LIST --series FILE"
};

// What a command line said, by the options' long names.
class ParsedOptions {
public:
    // How often a flag was given ("-qq" counts 2).
    int Count(const std::string& longName) const;
    bool Has(const std::string& longName) const { return Count(longName) > 0; }
    // The last value given, or fallback.
    std::string Value(const std::string& longName, const std::string& fallback = std::string()) const;
    // The last value of a whole-number option, which the parser has checked; fallback when not given.
    int Number(const std::string& longName, int fallback) const;

    std::vector<std::string> operands;

private:
    friend bool ParseCommandLine(const CommandSpec&, const std::vector<std::string>&, ParsedOptions*, std::string*);
    std::vector<std::pair<std::string, std::string>> given;  // long name, value ("" for flags)
};

// False with the reason in words ("unknown option '--jsno'; did you mean
// '--json'?") when the arguments do not fit the command.
bool ParseCommandLine(const CommandSpec& command, const std::vector<std::string>& args, ParsedOptions* parsed,
                      std::string* why);

// The whole number text says, or false when it says none from least to most.
bool WholeNumber(const std::string& text, int least, int most, int* n);

// The known spelling nearest to word, or "" when none is near enough to be
// what was meant.
std::string ClosestSpelling(const std::string& word, const std::vector<std::string>& known);

// Every command of the tool, in the order the help lists them.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);
// The command's option of that long name, or null.
const OptionSpec* OptionOf(const CommandSpec& command, const std::string& longName);

// "quillmark: unknown command 'inof'; did you mean 'info'?" without the prefix.
std::string UnknownCommandText(const std::string& name);

// "usage: quillmark info [OPTION]... LIST_OR_FILE" and the rest of the help.
void WriteCommandHelp(const CommandSpec& command, std::FILE* out);
// The help of the whole tool: each command's usage and summary.
void WriteToolHelp(std::FILE* out);
// A manual page (roff) of the same text.
void WriteManualPage(std::FILE* out);
// Completion scripts for "bash" or "zsh"; false for another shell.
bool WriteCompletion(const std::string& shell, std::FILE* out);

}  // namespace qm::tool
