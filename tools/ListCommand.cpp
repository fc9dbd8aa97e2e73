#include "tools/ListCommand.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "joiners/OpenDmlSegmentJoiner.h"
#include "joiners/SegmentJoiner.h"
#include "core/MediaSubtypes.h"
#include "core/PathParts.h"
#include "core/SegmentSourceCore.h"
#include "core/StreamTypeDetection.h"
#include "tools/HresultText.h"
#include "tools/NaturalOrder.h"
#include "tools/OutputFile.h"
#include "tools/SeriesFiles.h"

namespace qm::tool {

namespace fs = std::filesystem;

namespace {

// The reader takes at most 259 characters of a line, folder prefix included.
constexpr size_t kMaxLineText = 258;

struct Candidate {
    std::string path;
    std::string entry;  // as the list names it
};

const char* MagicFor(const std::string& listPath) {
    std::string extension = PathParts::Split(listPath).extension;
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (extension == ".DZL") return "DZDV";
    if (extension == ".MZL") return "DZMP";
    return nullptr;
}

void Warn(std::FILE* err, const std::string& path, const std::string& why) {
    std::fprintf(err, "quillmark: warning: '%s' left out: %s\n", path.c_str(), why.c_str());
}

// The name the list gives a file: relative to the list's folder, which is
// what the reader puts in front of every line.
bool EntryFor(const std::string& listPath, const std::string& file, std::string* entry) {
    std::error_code error;
    const fs::path folder = fs::absolute(fs::u8path(listPath), error).parent_path().lexically_normal();
    if (error) return false;
    const fs::path target = fs::absolute(fs::u8path(file), error).lexically_normal();
    if (error) return false;
    const fs::path relative = target.lexically_relative(folder);
    if (relative.empty()) return false;
    *entry = relative.u8string();
    return true;
}

// The candidates that the source joins: all of the first one's kind, and
// of those what the joiner for them uses.
std::vector<Candidate> Joinable(std::vector<Candidate> candidates, std::FILE* err) {
    std::vector<Candidate> kind;
    GUID first{};
    bool haveKind = false;
    for (Candidate& c : candidates) {
        GUID subtype{};
        if (!DetectStreamSubtype(c.path, &subtype)) {
            Warn(err, c.path, "it cannot be opened or is not a stream of a type the source accepts");
            continue;
        }
        if (haveKind && !(subtype == first)) {
            const char* mine = SubtypeName(subtype);
            const char* theirs = SubtypeName(first);
            Warn(err, c.path, std::string("it is ") + (mine ? mine : "?") + ", the first file " + (theirs ? theirs : "?"));
            continue;
        }
        if (kind.size() >= static_cast<size_t>(SegmentJoiner::kMaxSegments)) {
            Warn(err, c.path, "a list holds at most 1000 segments");
            continue;
        }
        first = subtype;
        haveKind = true;
        kind.push_back(std::move(c));
    }
    if (kind.empty()) return kind;

    SegmentList paths;
    for (const Candidate& c : kind) paths.push_back(c.path);
    SegmentSourceCore source;
    const HRESULT hr = source.LoadSegmentList(paths);
    const SegmentJoiner* joiner = source.Joiner();
    std::vector<bool> used(kind.size(), false);
    if (SUCCEEDED(hr) && joiner) {
        for (int i = 0; i < joiner->SegmentCount(); ++i) {
            int listIndex = -1;
            if (joiner->SegmentInfo(i, &listIndex, nullptr, nullptr) && listIndex >= 0 &&
                static_cast<size_t>(listIndex) < used.size())
                used[listIndex] = true;
        }
    }
    const auto* anyAvi = dynamic_cast<const OpenDmlSegmentJoiner*>(joiner);
    std::vector<Candidate> joined;
    for (size_t i = 0; i < kind.size(); ++i) {
        if (used[i]) {
            joined.push_back(std::move(kind[i]));
            continue;
        }
        std::string why = anyAvi ? anyAvi->LeftOutReason(i) : std::string();
        if (why.empty()) why = "the joiner does not use it (" + HresultText(hr) + ")";
        Warn(err, kind[i].path, why);
    }
    return joined;
}

}  // namespace

int RunList(std::vector<std::string> files, const std::string& seriesFile, const std::string& outPath,
            std::FILE* out, std::FILE* err) {
    const char* magic = MagicFor(outPath);
    if (!magic) {
        std::fprintf(err, "quillmark: the list '%s' must be named .dzl or .mzl\n", outPath.c_str());
        return 1;
    }
    if (!seriesFile.empty()) {
        std::string why;
        if (!FindSeries(seriesFile, &files, &why)) {
            std::fprintf(err, "quillmark: cannot find the series of '%s': %s\n", seriesFile.c_str(), why.c_str());
            return 1;
        }
    }
    // By file name first: the segments of one recording may lie in more
    // than one folder.
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        const std::string na = fs::u8path(a).filename().u8string(), nb = fs::u8path(b).filename().u8string();
        if (NaturalLess(na, nb)) return true;
        if (NaturalLess(nb, na)) return false;
        return NaturalLess(a, b);
    });

    std::vector<Candidate> candidates;
    for (const std::string& f : files) {
        if (NamesSameFile(f, outPath)) {
            std::fprintf(err, "quillmark: refusing to overwrite '%s': it is one of the segments\n", outPath.c_str());
            return 1;
        }
        const bool twice = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const Candidate& c) { return NamesSameFile(c.path, f); });
        if (twice) {
            Warn(err, f, "it is named twice");
            continue;
        }
        Candidate c{f, {}};
        if (!EntryFor(outPath, f, &c.entry)) {
            Warn(err, f, "it cannot be named relative to the list's folder");
            continue;
        }
        if (c.entry.size() > kMaxLineText || c.entry.find_first_of(";\r\n") != std::string::npos) {
            Warn(err, f, "its name cannot be a list line (too long, or holds ';' or a line break)");
            continue;
        }
        candidates.push_back(std::move(c));
    }
    const std::vector<Candidate> joined = Joinable(std::move(candidates), err);
    if (joined.empty()) {
        std::fprintf(err, "quillmark: no file to list: '%s' not written\n", outPath.c_str());
        return 1;
    }

    // Names are UTF-8: a name beyond ASCII gets the byte order mark that
    // tells a reader so (the list stays as before for ASCII names).
    bool ascii = true;
    for (const Candidate& c : joined)
        for (const char ch : c.entry) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    std::string text = std::string(ascii ? "" : "\xEF\xBB\xBF") + magic + "\r\n";
    for (const Candidate& c : joined) text += c.entry + ";\r\n";
    OutputFile list;
    if (!list.Open(outPath) || !list.Write(text.data(), text.size()) || !list.Finish()) {
        list.Discard();
        std::fprintf(err, "quillmark: cannot write '%s'\n", outPath.c_str());
        return 1;
    }
    std::fprintf(out, "list: %s\nsegments: %zu\n", outPath.c_str(), joined.size());
    for (const Candidate& c : joined) std::fprintf(out, "segment: %s\n", c.entry.c_str());
    return 0;
}

int RunListCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    std::vector<std::string> files;
    std::string outPath, series;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-o" || arg == "--series") && i + 1 < argc) {
            std::string& into = arg == "-o" ? outPath : series;
            if (!into.empty()) return 2;
            into = argv[++i];
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            std::fprintf(err, "quillmark: unexpected option '%s'\n", arg.c_str());
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (outPath.empty() || files.empty() == series.empty()) {
        std::fprintf(err, "quillmark: list needs -o LIST and either FILE... or --series FILE\n");
        return 2;
    }
    return RunList(std::move(files), series, outPath, out, err);
}

}  // namespace qm::tool
