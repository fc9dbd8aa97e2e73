/*
 * Reads a command's arguments against its entry in the command table. ParseCommandLine files each
 * option under its long name, in the order given, and the other words as operands, then checks
 * numbers and operand counts. Value, Number and Count later search that record by long name, and
 * Number relies on the range check already made. Names that are not in the table go through
 * ClosestSpelling, which ranks the known ones by EditDistance to suggest one. Nothing is printed
 * here: a failure comes back as text for the caller to show.
 */
#include "tools/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qm::tool {

namespace {

// Edits (insertions, deletions, changes, swaps of neighbours) from a to b.
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance from the first i characters of a to the first j of b. Row and column
    // 0 stand for the empty string, reached by deletions or insertions alone.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours swapped count as one edit instead of two changes: "ifno" is 1 away
            // from "info". The tests for i and j above 1 keep the indexes from going below 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

const OptionSpec* FindShort(const CommandSpec& command, char name) {
    for (const OptionSpec& o : command.options)
        if (o.shortName != 0 && o.shortName == name) return &o;
    return nullptr;
}

std::string Unknown(const CommandSpec& command, const std::string& arg) {
    std::vector<std::string> known;
    for (const OptionSpec& o : command.options) {
        // The dashes are part of the candidates because arg still has its own; a word typed with
        // one dash too few is then a single edit away.
        known.push_back(std::string("--") + o.longName);
        if (o.shortName) known.push_back(std::string("-") + o.shortName);
    }
    std::string why = "unknown option '" + arg + "'";
    const std::string nearest = ClosestSpelling(arg, known);
    if (!nearest.empty()) why += "; did you mean '" + nearest + "'?";
    return why;
}

}  // namespace

// Only the full name matches; a shortened one is refused, though it may be suggested. The pointer
// leads into command.options and lives as long as that does.
const OptionSpec* OptionOf(const CommandSpec& command, const std::string& name) {
    for (const OptionSpec& o : command.options)
        if (name == o.longName) return &o;
    return nullptr;
}

// On failure n is left as it was, which Number relies on to keep its fallback. Nine digits at
// most, leading zeros included, keep the value within an int.
bool WholeNumber(const std::string& text, int least, int most, int* n) {
    // Digits only: strtol would take " 8" and "+8" too.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < least || value > most) return false;
    *n = static_cast<int>(value);
    return true;
}

std::string UnknownCommandText(const std::string& name) {
    std::vector<std::string> known;
    for (const CommandSpec& c : Commands()) known.push_back(c.name);
    std::string why = "unknown command '" + name + "'";
    const std::string nearest = ClosestSpelling(name, known);
    if (!nearest.empty()) why += "; did you mean '" + nearest + "'?";
    return why;
}

int ParsedOptions::Number(const std::string& longName, int fallback) const {
    int n = fallback;
    if (Has(longName)) WholeNumber(Value(longName), 0, std::numeric_limits<int>::max(), &n);
    return n;
}

// Counts repeats, so "-qq" and "-q -q" both give 2 for the option.
int ParsedOptions::Count(const std::string& longName) const {
    return static_cast<int>(
        std::count_if(given.begin(), given.end(), [&](const auto& g) { return g.first == longName; }));
}

std::string ParsedOptions::Value(const std::string& longName, const std::string& fallback) const {
    // Searched from the end: of an option given several times, the last value wins.
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == longName) return it->second;
    return fallback;
}

std::string ClosestSpelling(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    size_t bestDistance = 0;
    for (const std::string& k : known) {
        // A start of a known name is what was meant, however short.
        const bool prefix = word.size() > 2 && k.compare(0, word.size(), word) == 0;
        // A prefix counts as one edit, which is within the limit for a word of any length. Without
        // this, a word cut short by many letters would be too far from the name.
        const size_t d = prefix ? 1 : EditDistance(word, k);
        // Only a smaller distance replaces the best one, so in a tie the name listed first is
        // kept.
        if (best.empty() || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    // Two edits in a long name, one in a short one; beyond that it is a guess.
    const size_t allowed = word.size() >= 6 ? 2 : 1;
    return !best.empty() && bestDistance <= allowed ? best : std::string();
}

bool ParseCommandLine(const CommandSpec& command, const std::vector<std::string>& args, ParsedOptions* parsed,
                      std::string* why) {
    *parsed = ParsedOptions();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than 2 and so an operand, as is an empty word. After "--" every
        // word lands here, dashes or not.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed->operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            // Split at the first '=', so the value may hold more of them: "--name=a=b" gives
            // "a=b".
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* o = OptionOf(command, name);
            if (!o) {
                *why = Unknown(command, arg.substr(0, equals));
                return false;
            }
            std::string value;
            if (o->valueName) {
                if (equals != std::string::npos) {
                    value = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    // The next word is taken whatever it looks like, even "--", and the raised
                    // index keeps it from being read again.
                    value = args[++i];
                } else {
                    *why = "option '--" + name + "' needs a value (" + o->valueName + ")";
                    return false;
                }
            } else if (equals != std::string::npos) {
                *why = "option '--" + name + "' takes no value";
                return false;
            }
            parsed->given.emplace_back(o->longName, value);
            continue;
        }
        // Short options, bundled: "-qq", "-yo OUT", "-oOUT".
        for (size_t k = 1; k < arg.size(); ++k) {
            // In "-yo OUT", y takes no value and the loop goes on; o does, and being last in its
            // word it takes OUT. In "-oOUT" the rest of the word is the value.
            const OptionSpec* o = FindShort(command, arg[k]);
            if (!o) {
                *why = Unknown(command, k == 1 ? arg : std::string("-") + arg[k]);
                return false;
            }
            if (!o->valueName) {
                parsed->given.emplace_back(o->longName, std::string());
                continue;
            }
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                *why = std::string("option '-") + o->shortName + "' needs a value (" + o->valueName + ")";
                return false;
            }
            parsed->given.emplace_back(o->longName, value);
            // The rest of the word, if there was any, has been used up as the value and must not
            // be read as further options.
            break;
        }
    }
    // Help is answered before the checks below, so it works with operands missing or a number out
    // of range. An unknown option or a missing value has already failed above.
    if (parsed->Has("help")) return true;
    for (const auto& [longName, value] : parsed->given) {
        // Never null, as given holds only names taken from this command's table. Every number
        // given is checked, including one that a later repeat overrides.
        const OptionSpec* o = OptionOf(command, longName);
        int n = 0;
        if (o->most > 0 && !WholeNumber(value, o->least, o->most, &n)) {
            *why = "--" + longName + " takes a whole number from " + std::to_string(o->least) + " to " +
                   std::to_string(o->most) + ", not '" + value + "'";
            return false;
        }
    }
    const int count = static_cast<int>(parsed->operands.size());
    // A negative maximum means no limit. The operand at index maxOperands is the first one too
    // many, and the one named in the message.
    if (command.maxOperands >= 0 && count > command.maxOperands) {
        *why = "unexpected argument '" + parsed->operands[static_cast<size_t>(command.maxOperands)] + "'";
        return false;
    }
    if (count < command.minOperands) {
        *why = std::string("missing ") + command.operands;
        return false;
    }
    return true;
}

}  // namespace qm::tool
