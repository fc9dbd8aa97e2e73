// The help, the manual page and the completion scripts, all written from
// the command table so that none can say other than the parser does.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/CommandLine.h"
#include "tools/ExitCodes.h"

namespace qm::tool {

namespace {

// Widest line of the help, counted with its indentation: Fill uses it whole, TwoColumns takes its
// left column off first. The manual page and the completion scripts are not wrapped by it.
constexpr size_t kWidth = 78;

// The list file format, for the manual page's FILES.
const char kListFormat[] =
    "A segment list (.dzl or .mzl) is a text file. Its first line starts with the magic DZDV or DZMP; each "
    "further line names one segment, in the order they are joined, and ends with ';' (what follows it is a "
    "comment). An empty line (or one of blanks) names none, and a line that leads to the list file itself is skipped. "
    "A "
    "relative name is relative to the list's folder; '\\' and '/' both separate folders. Names "
    "are UTF-8; on Windows they are in the system's code page (ANSI) unless the file starts with a UTF-8 byte "
    "order mark. Save a list as ANSI or UTF-8, not as UTF-16 (\"Unicode\"). At most 1000 segments are read.";

// Kept as plain text because it goes two ways: through Fill for the terminal and through
// RoffParagraphs for the manual page. Markup of either kind in it would show up as characters in
// the other.
const char kToolSummary[] =
    "quillmark joins a recording captured as several segment files into one virtual file. "
    "LIST_OR_FILE is a segment list (.dzl or .mzl), or media files joined in the order given.";

struct EnvironmentRow {
    const char* name;
    const char* meaning;
};

// Both the help's environment section and the manual's ENVIRONMENT section loop over these rows,
// so a new variable needs only a row here.
const EnvironmentRow kEnvironment[] = {
    {"QUILLMARK_FILES_IN_FLIGHT",
     "how many segment files a load opens at once, as --files-in-flight sets it "
     "(which wins); a value it would refuse is warned of, with the value used"},
};

// Each form of a command's usage line.
std::vector<std::string> Usages(const CommandSpec& c) {
    const std::string head = std::string("quillmark ") + c.name + " [OPTION]...";
    // The option a command cannot do without stands before the operands. required and operands are
    // dereferenced, so a command without them holds an empty string there, not null; only
    // otherForm may be null.
    std::string main =
        head + (*c.required ? " " + std::string(c.required) : "") + (*c.operands ? " " : "") + c.operands;
    std::vector<std::string> forms = {main};
    if (c.otherForm) forms.push_back(head + " " + c.otherForm);
    return forms;
}

// The examples the manual page shows.
const char* const kExamples[][2] = {
    {"quillmark info recording.dzl", "How the list is joined: each segment accepted or skipped, and why."},
    {"quillmark cat -o take.avi take1.avi take2.avi take3.avi", "Join three files, in this order, into one."},
    {"quillmark cat recording.dzl -o - | ffprobe -", "Hand the joined file to another program."},
    {"quillmark cat --open-on-read /mnt/nas/recording.mzl -o - | mpv -",
     "On a file server: the first bytes after one listing of the folder, each segment opened as it is read."},
    {"quillmark list -o recording.dzl take*.avi", "Write a list of the files, in natural order."},
    {"quillmark list --series clip.001.mpg -o clip.mzl", "Write a list of every file of a numbered series."},
    {"mkdir /tmp/rec && quillmark mount -d recording.dzl /tmp/rec",
     "Show the joined file as /tmp/rec/recording.avi; fusermount3 -u /tmp/rec ends it."},
};

// Four spaces stand in for the "-x, " of an option that has no short name, so the long names line
// up under each other.
std::string OptionLabel(const OptionSpec& o) {
    std::string label = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    label += std::string("--") + o.longName;
    if (o.valueName) label += std::string(" ") + o.valueName;
    return label;
}

// The words of a paragraph in lines of at most width characters.
std::vector<std::string> Lines(const std::string& paragraph, size_t width) {
    // Greedy filling: a word joins the current line while it fits, else it starts the next one.
    // Only a space separates words, and an empty paragraph gives no lines at all.
    std::vector<std::string> lines;
    std::string line;
    for (size_t at = 0; at < paragraph.size();) {
        size_t space = paragraph.find(' ', at);
        if (space == std::string::npos) space = paragraph.size();
        const std::string word = paragraph.substr(at, space - at);
        // The 1 is the space that would join the word to the line. A word longer than width is not
        // cut: it gets a line to itself, which then exceeds the width.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        // Two spaces in a row yield an empty word between them, dropped here so that runs of
        // spaces shrink to one.
        if (!word.empty()) line += (line.empty() ? "" : " ") + word;
        // After the last word, space equals the paragraph's size, so this steps past the end and
        // stops the loop.
        at = space + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The paragraphs of text (split at blank lines) filled to lines of at most
// kWidth characters.
std::string Fill(const std::string& text) {
    // Each line gets its newline here, and a blank line is put back between paragraphs but not
    // after the last: "A\n\nB" comes out as "A\n\nB\n".
    std::string out;
    for (size_t start = 0;;) {
        const size_t end = text.find("\n\n", start);
        for (const std::string& line :
             Lines(text.substr(start, end == std::string::npos ? std::string::npos : end - start), kWidth))
            out += line + "\n";
        if (end == std::string::npos) return out;
        out += "\n";
        start = end + 2;
    }
}

// A label and its text in two columns; the text wraps under itself, and
// starts on the next line where the label is too wide for its column.
std::string TwoColumns(const std::string& label, const std::string& text, size_t column) {
    std::string out = "  " + label;
    // column must stay below kWidth: the subtraction is unsigned and would wrap round to a huge
    // width.
    const std::vector<std::string> lines = Lines(text, kWidth - column);
    for (size_t i = 0; i < lines.size(); ++i) {
        // For the first line, out holds just the indented label, so its size is the position
        // reached on that line. The 1 keeps at least one space between the columns: at column 24 a
        // label of 21 characters (23 with the indent) still shares its line, one of 22 sends the
        // text to the next.
        if (i > 0 || out.size() + 1 > column)
            out += "\n" + std::string(column, ' ');
        else
            out += std::string(column - out.size(), ' ');
        out += lines[i];
    }
    // With an empty text the loop adds nothing and the label stands alone on its line.
    return out + "\n";
}

// The base is shown as a sum because a command ended by a signal returns the base plus the
// signal's number, as RunCat does. The label is a literal, so it has to change along with
// kExitSignalBase.
std::string ExitCodeLabel(int code) { return code == kExitSignalBase ? "128+N" : std::to_string(code); }

// The rows of the exit-code table a command gives, or all of them.
std::vector<ExitCodeRow> ExitRows(const CommandSpec* only) {
    // The rows keep the order of the table, whatever the order in the command's exits. A code in
    // exits that the table lacks yields no row and no error.
    std::vector<ExitCodeRow> rows;
    for (const ExitCodeRow& row : ExitCodeTable())
        if (!only || std::find(only->exits.begin(), only->exits.end(), row.code) != only->exits.end())
            rows.push_back(row);
    return rows;
}

std::string ExitStatusText(const CommandSpec* only) {
    std::string out = "exit status:\n";
    // "128+N" with its indent takes 7 places, so column 9 leaves two spaces before the meaning.
    for (const ExitCodeRow& row : ExitRows(only)) out += TwoColumns(ExitCodeLabel(row.code), row.meaning, 9);
    return out;
}

std::string EnvironmentText() {
    std::string out = "environment:\n";
    // Column 28 just fits the name in the table: 2 of indent, 25 characters and one space. A
    // longer name would put its meaning on the next line.
    for (const EnvironmentRow& row : kEnvironment) out += TwoColumns(row.name, row.meaning, 28);
    return out;
}

// roff takes a leading '.' or '\'' as a request and '\' as an escape.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A backslash becomes \e, which prints the escape character itself. A '-' becomes \-, a
        // real minus sign, since a plain one may be set as a hyphen that does not work when an
        // option is copied from the page.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // \& prints nothing but takes the request character off the start of the line. It is added
    // after the loop, which would otherwise escape its backslash. Text meant to carry font changes
    // such as \fI must have them put around it after this call, not before.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::string RoffParagraphs(const std::string& text) {
    std::string out, rest = text;
    // The text is split before it is escaped: the .PP lines must reach roff as requests, and each
    // paragraph's own first character has to be guarded by Roff.
    for (size_t at; (at = rest.find("\n\n")) != std::string::npos; rest = rest.substr(at + 2))
        out += Roff(rest.substr(0, at)) + "\n.PP\n";
    return out + Roff(rest) + "\n";
}

// zsh's _arguments reads ':' and ']' in a description as its own.
std::string ZshDescription(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash itself is escaped too, or it would take the character after it as escaped.
        if (c == ':' || c == ']' || c == '[' || c == '\\') out += '\\';
        // The description ends up inside a single-quoted shell word, where a quote cannot be
        // escaped: '\'' closes the word, adds a quoted quote and opens it again. So "a:b's"
        // becomes a\:b'\''s.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

void WriteBash(std::FILE* out) {
    // Every name is followed by a space, the last one too: the script writes "$commands--help",
    // which relies on that space to keep the last command and --help apart.
    std::string commands;
    for (const CommandSpec& c : Commands()) commands += std::string(c.name) + " ";
    std::fprintf(
        out,
        "# bash completion for quillmark\n"
        "_quillmark() {\n"
        "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts= files= numbers= operands=\n"
        "  local commands=\"%s\"\n"
        "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
        "    COMPREPLY=($(compgen -W \"$commands--help --version\" -- \"$cur\")); return\n"
        "  fi\n"
        "  case ${COMP_WORDS[1]} in\n",
        commands.c_str());
    // Indexed by the number of operandKind, so the order must follow that enumeration. The words
    // are matched by the "case $operands" below, where "files" has no branch of its own and falls
    // to the last one.
    static const char* const kOperands[] = {"none", "files", "command", "files-then-folder"};
    for (const CommandSpec& c : Commands()) {
        std::string opts, files, numbers;
        for (const OptionSpec& o : c.options) {
            // Names are closed by '|' and the list is opened by one when printed, as in
            // "|--name|-x|". The script looks for "|$prev|", so only a whole name matches, never a
            // part of a longer one.
            std::string names = std::string("--") + o.longName + "|";
            if (o.shortName) names += std::string("-") + o.shortName + "|";
            opts += std::string("--") + o.longName + " ";
            if (o.shortName) opts += std::string("-") + o.shortName + " ";
            // An upper limit above 0 marks a value as a number; any other value is completed as a
            // file's name. An option without a value goes in neither list, so the word after it is
            // completed as usual.
            if (o.valueName) (o.most > 0 ? numbers : files) += names;
        }
        std::fprintf(out, "    %s) opts=\"%s\" files=\"|%s\" numbers=\"|%s\" operands=%s ;;\n", c.name, opts.c_str(),
                     files.c_str(), numbers.c_str(), kOperands[static_cast<int>(c.operandKind)]);
    }
    // The order of the tests matters: the word before the cursor is looked at first, so that where
    // a value is due no options are offered, even if it starts with '-'. This text is a printf
    // format as well, so a percent sign added to the script must be doubled.
    std::fprintf(out,
                 "    *) return ;;\n"
                 "  esac\n"
                 "  # A number has nothing to complete.\n"
                 "  [[ $numbers == *\"|$prev|\"* ]] && { COMPREPLY=(); return; }\n"
                 "  [[ $files == *\"|$prev|\"* ]] && { COMPREPLY=($(compgen -f -- \"$cur\")); return; }\n"
                 "  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\")); return; fi\n"
                 "  case $operands in\n"
                 "    none) COMPREPLY=() ;;\n"
                 "    command) COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\")) ;;\n"
                 "    # The mountpoint comes last: once a file is named, folders come first.\n"
                 "    files-then-folder)\n"
                 "      local i named=0\n"
                 "      for ((i = 2; i < COMP_CWORD; ++i)); do [[ ${COMP_WORDS[i]} == -* ]] || named=1; done\n"
                 "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
                 "      if [ \"$named\" = 1 ]; then\n"
                 "        local f; COMPREPLY=($(compgen -d -- \"$cur\"))\n"
                 "        for f in $(compgen -f -- \"$cur\"); do [ -d \"$f\" ] || COMPREPLY+=(\"$f\"); done\n"
                 "      fi ;;\n"
                 "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
                 "  esac\n"
                 "}\n"
                 "complete -o filenames -F _quillmark quillmark\n");
}

void WriteZsh(std::FILE* out) {
    // Joined by single spaces with none at the ends, for the "(a b c)" list of choices given to
    // _arguments below.
    std::string names;
    for (const CommandSpec& c : Commands()) names += std::string(names.empty() ? "" : " ") + c.name;
    std::fprintf(out, "#compdef quillmark\n_quillmark() {\n  local -a commands\n  commands=(\n");
    for (const CommandSpec& c : Commands())
        std::fprintf(out, "    '%s:%s'\n", c.name, ZshDescription(c.summary).c_str());
    // Shifting words and lowering CURRENT drops "quillmark" itself, so _arguments sees the command
    // as the program's name and '1:' means the first operand after it.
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
        // -s lets single-letter options be bundled in one word, as ParseCommandLine accepts them.
        std::fprintf(out, "    %s) _arguments -s", c.name);
        for (const OptionSpec& o : c.options) {
            // A number has nothing to complete; any other value is a file's name.
            const std::string value =
                !o.valueName ? "" : std::string(":") + o.valueName + (o.most > 0 ? ": " : ":_files");
            const std::string help = "[" + ZshDescription(o.help) + "]";
            // The star lets an option without a value be offered again after it was given, since
            // repeats are counted; one with a value is offered once. In the specs, '+' after a
            // short name and '=' after a long one let the value be attached or be the next word.
            // The braces stand outside the quotes so that the shell expands them into one spec for
            // each spelling.
            const char* repeat = o.valueName ? "" : "*";
            if (o.shortName)
                std::fprintf(out, " \\\n        '%s'{-%c%s,--%s%s}'%s%s'", repeat, o.shortName, o.valueName ? "+" : "",
                             o.longName, o.valueName ? "=" : "", help.c_str(), value.c_str());
            else
                std::fprintf(out, " \\\n        '%s--%s%s%s%s'", repeat, o.longName, o.valueName ? "=" : "",
                             help.c_str(), value.c_str());
        }
        // In the same order as kOperands in WriteBash, and indexed the same way: a new kind of
        // operand needs an entry in both.
        const std::string operands[] = {
            "", " \\\n        '*:file:_files'", " \\\n        '1:command:(" + names + ")'",
            " \\\n        '1:list or file:_files' \\\n        '*:file, or the mountpoint (a folder):_files'"};
        std::fprintf(out, "%s ;;\n", operands[static_cast<int>(c.operandKind)].c_str());
    }
    // zsh runs the whole file as the body of _quillmark at the first completion. That run only
    // defines the real function, so it has to be called here or the first Tab would offer nothing.
    std::fprintf(out, "  esac\n}\n_quillmark \"$@\"\n");
}

}  // namespace

void WriteCommandHelp(const CommandSpec& c, std::FILE* out) {
    const std::vector<std::string> usages = Usages(c);
    // "   or: " is as wide as "usage: ", so the forms stand under each other.
    for (size_t i = 0; i < usages.size(); ++i)
        std::fprintf(out, "%s%s\n", i ? "   or: " : "usage: ", usages[i].c_str());
    // The summary carries no full stop of its own: one is added here and on the manual page, while
    // the lists of commands show it without.
    std::fprintf(out, "%s.\n\n", c.summary);
    std::fputs(Fill(c.description).c_str(), out);
    std::fprintf(out, "\noptions:\n");
    // The label of --help is 10 characters, with or without a short name, so it is followed by 12
    // spaces to reach column 24.
    for (const OptionSpec& o : c.options) std::fputs(TwoColumns(OptionLabel(o), o.help, 24).c_str(), out);
    std::fputs(Fill("'--' ends the options: what follows is a name even when it starts with '-'.").c_str(), out);
    std::fprintf(out, "\n%s", ExitStatusText(&c).c_str());
}

void WriteToolHelp(std::FILE* out) {
    std::fprintf(out, "usage: quillmark COMMAND [OPTION]... ARGUMENT...\n");
    std::fputs(Fill(kToolSummary).c_str(), out);
    std::fprintf(out, "\ncommands:\n");
    // Column 11 leaves room for command names of up to 8 characters beside their summary.
    for (const CommandSpec& c : Commands()) std::fputs(TwoColumns(c.name, c.summary, 11).c_str(), out);
    // Both texts already end in a newline, so the one after each %s makes a blank line.
    std::fprintf(out, "\n%s\n%s\n", ExitStatusText(nullptr).c_str(), EnvironmentText().c_str());
    std::fputs(Fill("'quillmark COMMAND --help' shows a command's options, 'quillmark --version' the version.").c_str(),
               out);
}

void WriteManualPage(std::FILE* out) {
#ifdef QM_MANUAL_DATE
    const char* date = QM_MANUAL_DATE;
#else
    // Without a date from the build the field stays as an empty argument, so that the version and
    // the manual's name after it keep their places in .TH.
    const char* date = "";
#endif
    std::fprintf(out, ".TH QUILLMARK 1 \"%s\" \"quillmark %s\" \"User Commands\"\n", date, QM_VERSION_TEXT);
    std::fprintf(out, ".SH NAME\nquillmark \\- join a recording's segment files into one virtual file\n");
    std::fprintf(out, ".SH SYNOPSIS\n");
    for (const CommandSpec& c : Commands()) {
        // The operands are escaped first and wrapped in \fI and \fR afterwards, since Roff would
        // turn those font changes into visible text.
        std::vector<std::string> forms = {(*c.required ? Roff(c.required) + " " : "") + "\\fI" + Roff(c.operands) +
                                          "\\fR"};
        if (c.otherForm) forms.push_back(Roff(c.otherForm));
        for (const std::string& form : forms)
            std::fprintf(out, ".B quillmark %s\n[\\fIOPTION\\fR]... %s\n.br\n", c.name, form.c_str());
    }
    std::fprintf(out, ".B quillmark \\-\\-version\n");
    std::fprintf(out, ".SH DESCRIPTION\n%s", RoffParagraphs(kToolSummary).c_str());
    // Written as roff by hand and not passed through Roff: \(oq and \(cq are the opening and
    // closing quotes.
    std::fprintf(out,
                 ".PP\n\\(oq\\-\\-\\(cq ends the options: what follows is a name even when it starts with "
                 "\\(oq\\-\\(cq. \\fI\\-\\-name=value\\fR, \\fI\\-\\-name value\\fR, \\fI\\-xVALUE\\fR and "
                 "\\fI\\-x VALUE\\fR all give an option its value.\n");
    std::fprintf(out, ".SH COMMANDS\n");
    for (const CommandSpec& c : Commands()) {
        std::fprintf(out, ".SS \"%s %s\"\n%s.\n.PP\n%s", c.name, Roff(c.operands).c_str(), Roff(c.summary).c_str(),
                     RoffParagraphs(c.description).c_str());
        for (const OptionSpec& o : c.options) {
            // .TP takes the next input line as the tag and what follows as its indented text. The
            // pieces below therefore build one line, and the newline before the help text ends it.
            std::fprintf(out, ".TP\n");
            if (o.shortName) std::fprintf(out, "\\fB\\-%c\\fR, ", o.shortName);
            std::fprintf(out, "\\fB\\-\\-%s\\fR", Roff(o.longName).c_str());
            if (o.valueName) std::fprintf(out, " \\fI%s\\fR", o.valueName);
            std::fprintf(out, "\n%s\n", Roff(o.help).c_str());
        }
    }
    std::fprintf(out, ".SH EXIT STATUS\nEvery command gives the same code for the same outcome:\n");
    for (const ExitCodeRow& row : ExitRows(nullptr))
        std::fprintf(out, ".TP\n.B %s\n%s\n", ExitCodeLabel(row.code).c_str(), Roff(row.meaning).c_str());
    std::fprintf(out, ".SH ENVIRONMENT\n");
    for (const EnvironmentRow& row : kEnvironment)
        std::fprintf(out, ".TP\n.B %s\n%s\n", Roff(row.name).c_str(), Roff(row.meaning).c_str());
    std::fprintf(out, ".SH FILES\n%s", RoffParagraphs(kListFormat).c_str());
    // .nf keeps the lines of the sample list apart, where roff would otherwise fill them into one
    // paragraph; .RS and .RE indent it.
    std::fprintf(
        out, ".PP\n.RS\n.nf\nDZDV\nrecording01.avi;\nrecording02.avi;\n/media/capture/recording03.avi;\n.fi\n.RE\n");
    std::fprintf(out, ".SH EXAMPLES\n");
    for (const auto& example : kExamples)
        std::fprintf(out, ".TP\n.B %s\n%s\n", Roff(example[0]).c_str(), Roff(example[1]).c_str());
    std::fprintf(out, ".SH SEE ALSO\n.BR ffprobe (1),\n.BR fusermount3 (1),\n.BR mount.fuse3 (8)\n");
}

// The shell's name must match exactly. For an unknown one nothing is written and false is
// returned, which leaves the message to the caller.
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
