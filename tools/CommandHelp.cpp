// The help, the manual page and the completion scripts, all written from
// the command table so that none can say other than the parser does.
#include <string>

#include "tools/CommandLine.h"

namespace qm::tool {

namespace {

// Only Fill keeps to this width; option and command rows are printed at whatever length they have.
constexpr size_t kWidth = 78;

// WriteToolHelp fills this for the terminal and WriteManualPage escapes it for roff, so it must
// stay plain text without the markup of either.
const char kToolSummary[] =
    "quillmark joins a recording captured as several segment files into one virtual file. "
    "LIST_OR_FILE is a segment list (.dzl or .mzl) or a single media file.";

// Required options stand between "[OPTION]..." and the operands: cat gives "quillmark cat
// [OPTION]... -o OUT LIST_OR_FILE". A command without any has "" there, not null, because the
// first character is read to decide whether a blank is added.
std::string Usage(const CommandSpec& c) {
    return std::string("quillmark ") + c.name + " [OPTION]... " + (*c.required ? std::string(c.required) + " " : "") +
           c.operands;
}

std::string OptionLabel(const OptionSpec& o) {
    // Four blanks take the place of "-o, ", so long names line up: "-o, --output OUT" above "
    // --json".
    std::string label = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    label += std::string("--") + o.longName;
    if (o.valueName) label += std::string(" ") + o.valueName;
    return label;
}

// The paragraphs of text (split at blank lines) filled to lines of at most
// kWidth characters.
std::string Fill(const std::string& text) {
    std::string out;
    // One paragraph per pass. The only way out is the return below, once no further blank line is
    // found, so an empty text passes through once and gives "".
    for (size_t start = 0;;) {
        const size_t end = text.find("\n\n", start);
        const std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        for (size_t at = 0; at < paragraph.size();) {
            size_t space = paragraph.find(' ', at);
            if (space == std::string::npos) space = paragraph.size();
            const std::string word = paragraph.substr(at, space - at);
            // The 1 is the blank before the word. After 70 characters a word of 7 still fits (70 +
            // 1 + 7 = 78), one of 8 starts a new line. A word longer than kWidth gets a line to
            // itself, uncut.
            if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
                out += line + "\n";
                line.clear();
            }
            // Blanks in a row give empty words, which are dropped, so a run of them shrinks to
            // one.
            if (!word.empty()) line += (line.empty() ? "" : " ") + word;
            at = space + 1;
        }
        if (!line.empty()) out += line + "\n";
        if (end == std::string::npos) return out;
        out += "\n";
        start = end + 2;
    }
}

// roff takes a leading '.' or '\'' as a request and '\' as an escape.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // "\e" prints a backslash, and "\-" prints the minus sign that options are typed with,
        // where a bare '-' may come out as a hyphen.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // "\&" prints nothing but keeps the dot or quote from being first on the line. Only the start
    // of the text is guarded, so the caller passes one paragraph at a time.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string RoffParagraphs(const std::string& text) {
    std::string out, rest = text;
    // Each paragraph goes through Roff by itself so that its own first character is guarded. ".PP"
    // is written only between paragraphs, none after the last.
    for (size_t at; (at = rest.find("\n\n")) != std::string::npos; rest = rest.substr(at + 2))
        out += Roff(rest.substr(0, at)) + "\n.PP\n";
    return out + Roff(rest) + "\n";
}

// zsh's _arguments reads ':' and ']' in a description as its own.
std::string ZshDescription(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == ']' || c == '[' || c == '\\') out += '\\';
        // The text lands inside a single-quoted shell string, where a quote cannot be escaped: the
        // string is closed, a quote added and the string opened again. "FILE's" becomes
        // "FILE'\''s".
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

// Each command gets a case branch that only sets opts and valued; the shell code after esac is
// shared and chooses from those two.
void WriteBash(std::FILE* out) {
    std::string commands;
    for (const CommandSpec& c : Commands()) commands += std::string(c.name) + " ";
    // The shell text is a printf format here, so a '%' added to it must be doubled.
    std::fprintf(out,
                 "# bash completion for quillmark\n"
                 "_quillmark() {\n"
                 "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts= valued=\n"
                 "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                 "    COMPREPLY=($(compgen -W \"%s--help --version\" -- \"$cur\")); return\n"
                 "  fi\n"
                 "  case ${COMP_WORDS[1]} in\n",
                 commands.c_str());
    for (const CommandSpec& c : Commands()) {
        std::string opts, valued;
        for (const OptionSpec& o : c.options) {
            opts += std::string("--") + o.longName + " ";
            if (o.shortName) opts += std::string("-") + o.shortName + " ";
            // Both spellings of an option that takes a value are kept, parted by '|'. For cat this
            // gives "--output|-o|--files-in-flight".
            if (o.valueName) {
                valued += std::string("--") + o.longName + "|";
                if (o.shortName) valued += std::string("-") + o.shortName + "|";
            }
        }
        // The script puts a '|' at both ends itself and looks for "|$prev|", so that only a whole
        // spelling matches; the trailing one is dropped here.
        if (!valued.empty()) valued.pop_back();
        std::fprintf(out, "    %s) opts=\"%s\" valued=\"%s\" ;;\n", c.name, opts.c_str(), valued.c_str());
    }
    // File names are offered after an option that takes a value and for a word not starting with
    // '-'; otherwise the command's options are.
    std::fprintf(out,
                 "    *) return ;;\n"
                 "  esac\n"
                 "  if [[ -n $valued && \"|$valued|\" == *\"|$prev|\"* ]] || [[ $cur != -* ]]; then\n"
                 "    COMPREPLY=($(compgen -f -- \"$cur\")); return\n"
                 "  fi\n"
                 "  COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
                 "}\n"
                 "complete -o filenames -F _quillmark quillmark\n");
}

void WriteZsh(std::FILE* out) {
    std::fprintf(out, "#compdef quillmark\n_quillmark() {\n  local -a commands\n  commands=(\n");
    for (const CommandSpec& c : Commands())
        std::fprintf(out, "    '%s:%s'\n", c.name, ZshDescription(c.summary).c_str());
    // Shifting words and lowering CURRENT puts the command where the program's name was, so that
    // _arguments counts the options and operands from there.
    std::fprintf(out,
                 "  )\n"
                 "  if (( CURRENT == 2 )); then\n"
                 "    _describe -t commands 'quillmark command' commands\n"
                 "    return\n"
                 "  fi\n"
                 "  local command=$words[2]\n"
                 "  shift words\n"
                 "  (( CURRENT-- ))\n"
                 "  case $command in\n");
    for (const CommandSpec& c : Commands()) {
        std::fprintf(out, "    %s) _arguments -s", c.name);
        for (const OptionSpec& o : c.options) {
            // A number has nothing to complete; any other value is a file's name.
            const std::string value =
                !o.valueName ? "" : std::string(":") + o.valueName + (o.most > 0 ? ": " : ":_files");
            const std::string help = "[" + ZshDescription(o.help) + "]";
            // '*' tells zsh that an option may be repeated, as in "-q -q"; without it a flag
            // already given is not offered again.
            const char* repeat = o.valueName ? "" : "*";
            // The braces stay outside the quotes so that zsh expands them into one spec per
            // spelling: ''{-o+,--output=}'[...]:OUT:_files'. '+' and '=' let the value follow in
            // the same word or in the next.
            if (o.shortName)
                std::fprintf(out, " \\\n        '%s'{-%c%s,--%s%s}'%s%s'", repeat, o.shortName, o.valueName ? "+" : "",
                             o.longName, o.valueName ? "=" : "", help.c_str(), value.c_str());
            else
                std::fprintf(out, " \\\n        '%s--%s%s%s%s'", repeat, o.longName, o.valueName ? "=" : "",
                             help.c_str(), value.c_str());
        }
        std::fprintf(out, " \\\n        '*:file:_files' ;;\n");
    }
    // zsh runs the whole file as the function's body on first use, so the last line must call the
    // function just defined or the first completion would offer nothing.
    std::fprintf(out, "  esac\n}\n_quillmark \"$@\"\n");
}

}  // namespace

// The full stop after the summary is added here and in the manual page, so summaries in the table
// carry none.
void WriteCommandHelp(const CommandSpec& c, std::FILE* out) {
    std::fprintf(out, "usage: %s\n%s.\n\n", Usage(c).c_str(), c.summary);
    std::fputs(Fill(c.description).c_str(), out);
    std::fprintf(out, "\noptions:\n");
    for (const OptionSpec& o : c.options) {
        const std::string label = OptionLabel(o);
        // Labels are padded to 20 characters but never cut; a longer one pushes its help text to
        // the right.
        std::fprintf(out, "  %-20s %s\n", label.c_str(), o.help);
    }
    std::fprintf(out, "'--' ends the options: what follows is a name even when it starts with '-'.\n");
}

void WriteToolHelp(std::FILE* out) {
    std::fprintf(out, "usage: quillmark COMMAND [OPTION]... ARGUMENT...\n");
    std::fputs(Fill(kToolSummary).c_str(), out);
    std::fprintf(out, "\ncommands:\n");
    for (const CommandSpec& c : Commands()) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\n'quillmark COMMAND --help' shows a command's options, 'quillmark --version'\n"
                 "the version.\n");
}

void WriteManualPage(std::FILE* out) {
    // The empty third field is the page's date.
    std::fprintf(out, ".TH QUILLMARK 1 \"\" \"quillmark %s\" \"User Commands\"\n", QM_VERSION_TEXT);
    std::fprintf(out, ".SH NAME\nquillmark \\- join a recording's segment files into one virtual file\n");
    std::fprintf(out, ".SH SYNOPSIS\n");
    // roff would run the synopsis lines together as one paragraph; ".br" keeps each command on its
    // own.
    for (const CommandSpec& c : Commands())
        std::fprintf(out, ".B quillmark %s\n[\\fIOPTION\\fR]... %s\\fI%s\\fR\n.br\n", c.name,
                     *c.required ? (Roff(c.required) + " ").c_str() : "", c.operands);
    std::fprintf(out, ".B quillmark \\-\\-version\n");
    std::fprintf(out, ".SH DESCRIPTION\n%s", RoffParagraphs(kToolSummary).c_str());
    std::fprintf(out,
                 ".PP\n\\(oq\\-\\-\\(cq ends the options: what follows is a name even when it starts with "
                 "\\(oq\\-\\(cq. \\fI\\-\\-name=value\\fR, \\fI\\-\\-name value\\fR, \\fI\\-xVALUE\\fR and "
                 "\\fI\\-x VALUE\\fR all give an option its value.\n");
    std::fprintf(out, ".SH COMMANDS\n");
    for (const CommandSpec& c : Commands()) {
        std::fprintf(out, ".SS \"%s %s\"\n%s.\n.PP\n%s", c.name, Roff(c.operands).c_str(), Roff(c.summary).c_str(),
                     RoffParagraphs(c.description).c_str());
        for (const OptionSpec& o : c.options) {
            // ".TP" takes the next input line as the tag, so both spellings and the value's name
            // are written without a newline until the help text begins.
            std::fprintf(out, ".TP\n");
            if (o.shortName) std::fprintf(out, "\\fB\\-%c\\fR, ", o.shortName);
            std::fprintf(out, "\\fB\\-\\-%s\\fR", Roff(o.longName).c_str());
            if (o.valueName) std::fprintf(out, " \\fI%s\\fR", o.valueName);
            std::fprintf(out, "\n%s\n", Roff(o.help).c_str());
        }
    }
}

// The shell's name is matched exactly, and for any other nothing is written to out.
bool WriteCompletion(const std::string& shell, std::FILE* out) {
    if (shell == "bash")
        WriteBash(out);
    else if (shell == "zsh")
        WriteZsh(out);
    else
        return false;
    return true;
}

}  // namespace qm::tool
