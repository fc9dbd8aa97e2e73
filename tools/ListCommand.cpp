#include "tools/ListCommand.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "platform/ReadOnlyFile.h"
#include "joiners/LoadReport.h"
#include "joiners/SegmentJoiner.h"
#include "core/MediaSubtypes.h"
#include "core/PathParts.h"
#include "core/ProbeFile.h"
#include "core/ReadSegmentList.h"
#include "core/SegmentSourceCore.h"
#include "core/StreamKinds.h"
#include "core/StreamTypeDetection.h"
#include "tools/HresultText.h"
#include "tools/NaturalOrder.h"
#include "tools/OutputFile.h"
#include "tools/OutputTarget.h"
#include "tools/OverwritePolicy.h"
#include "tools/RecordingJudgment.h"
#include "tools/SeriesFiles.h"
#include "tools/SystemErrorText.h"
#include "tools/UnacceptedFile.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

namespace fs = std::filesystem;

namespace {

// The reader takes at most 259 characters of a line, folder prefix included.
constexpr size_t kMaxLineText = 258;
// Series numbers up to this many digits are compared for gaps.
constexpr size_t kMaxGapDigits = 18;

struct Candidate {
    std::string path;    // as given
    size_t given = 0;    // its place on the command line (or in the folder)
    std::string number;  // of a series; empty otherwise
    std::u32string nameKey, pathKey;
    FileIdentity identity;
    GUID subtype{};
    std::string entry;  // as the list names it
    FileHead head;      // what its first bytes say, for the messages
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
    if (err) std::fprintf(err, "quillmark: warning: '%s' left out: %s\n", ShownPath(path).c_str(), why.c_str());
}

// A kind as people name it, with its article: "an MPEG-2 program stream".
std::string KindName(const GUID& subtype) {
    const char* words = SubtypeWords(subtype);
    if (!words) return "of another kind";
    // Letters whose names start with a vowel sound take "an" (an MPEG, an H.264).
    const bool an = std::string("AEFHILMNORSXaeiou").find(words[0]) != std::string::npos;
    return std::string(an ? "an " : "a ") + words;
}

// Why a name cannot be a line of the list; "" when it can.
std::string LineProblem(const std::string& entry) {
    if (entry.size() > kMaxLineText) return "its name is too long for a list line";
    if (entry.find_first_of(";\r\n") != std::string::npos) return "its name holds ';' or a line break";
#ifndef _WIN32
    if (entry.find('\\') != std::string::npos) return "its name holds '\\', which lists read as a folder separator";
#endif
    return "";
}

// The name the list gives a file, such that the reader, which puts the
// list's folder in front of it, opens that very file: relative where one
// does (as written, then after links are resolved), else absolute. The
// system resolves ".." after following a link, so a name worked out on the
// text of the paths alone may lead elsewhere; each is tried before it is used.
bool EntryFor(const std::string& listPath, const Candidate& c, std::string* entry, std::string* why) {
    const PathParts parts = PathParts::Split(listPath);
    const std::string prefix = parts.drive + parts.folder;
    std::error_code error;
    const fs::path folder = fs::absolute(fs::u8path(listPath), error).parent_path();
    const fs::path target = fs::absolute(fs::u8path(c.path), error);
    std::vector<fs::path> tries;
    tries.push_back(target.lexically_normal().lexically_relative(folder.lexically_normal()));
    const fs::path realFolder = fs::canonical(folder, error);
    const fs::path realTarget = error ? fs::path() : fs::canonical(target, error);
    if (!error) {
        tries.push_back(realTarget.lexically_relative(realFolder));
        tries.push_back(realTarget);
    }
    *why = "no name for it opens this very file from the list's folder";
    for (const fs::path& p : tries) {
        if (p.empty()) continue;
        const std::string text = p.u8string();
        const std::string problem = LineProblem(text);
        if (!problem.empty()) {
            *why = problem;
            continue;
        }
        FileIdentity reread;
        if (IdentifyFile(p.is_absolute() ? text : prefix + text, &reread) && reread == c.identity) {
            *entry = text;
            return true;
        }
    }
    return false;
}

// Of a series: a number given twice ("clip.1" and "clip.001") keeps the
// first in order; each run of missing numbers is warned of.
std::vector<Candidate> CheckSeries(std::vector<Candidate> files, std::FILE* err) {
    std::map<std::string, std::string> seen;  // value without leading zeros, the file kept
    std::vector<Candidate> kept;
    for (Candidate& c : files) {
        const size_t first = c.number.find_first_not_of('0');
        const std::string value = first == std::string::npos ? "0" : c.number.substr(first);
        const auto [at, added] = seen.emplace(value, c.path);
        if (!added) {
            Warn(err, c.path, "its number " + value + " is that of '" + at->second + "', which is kept");
            continue;
        }
        kept.push_back(std::move(c));
    }
    std::vector<unsigned long long> numbers;
    for (const auto& entry : seen)
        if (entry.first.size() <= kMaxGapDigits) numbers.push_back(std::stoull(entry.first));
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 1; i < numbers.size(); ++i) {
        const unsigned long long from = numbers[i - 1] + 1, to = numbers[i] - 1;
        if (from > to || !err) continue;
        if (from == to)
            std::fprintf(err, "quillmark: warning: the series has no file numbered %llu\n", from);
        else
            std::fprintf(err, "quillmark: warning: the series has no files numbered %llu to %llu\n", from, to);
    }
    return kept;
}

void Note(std::FILE* err, const std::string& path, const std::string& why) {
    if (err)
        std::fprintf(err, "quillmark: note: '%s' kept as a continuation segment: %s\n", ShownPath(path).c_str(),
                     why.c_str());
}

// The candidates that the source joins: those the judgment of their kinds
// keeps, and of those what the joiner for them uses.
std::vector<Candidate> Joinable(std::vector<Candidate> candidates, std::FILE* err) {
    std::vector<ProbedFile> probed;
    std::vector<Candidate> opened;
    for (Candidate& c : candidates) {
        // A file that does not open is no piece of anything. One open, whose
        // head every judgment below reads: on slow storage each open is a
        // round trip.
        ReadOnlyFile file = ReadOnlyFile::Open(c.path);
        const FileResult<FileStat> facts = file.Stat();
        if (!file.IsOpen() || !facts) {
            const FileError why = file.IsOpen() ? facts.Error() : file.OpenError();
            Warn(err, c.path, std::string("it cannot be opened (") + FileCauseText(why.cause) + ")");
            continue;
        }
        ProbeFile probe(std::move(file));
        std::string head(kFileHeadBytes, '\0');
        head.resize(probe.ReadAt(0, reinterpret_cast<BYTE*>(&head[0]), kFileHeadBytes));
        c.head = JudgeFileHead(head);
        probed.emplace_back();
        ProbedFile& p = probed.back();
        p.given = c.given;
        p.empty = facts.Value().size == 0;
        p.found = DetectStreamKind(probe, &p.kind, &p.opens);
        // A container of a kind the source does not read is no piece of a
        // recording, whatever the recording's kind.
        if (!p.found && !p.empty && c.head.foreignKind) {
            probed.pop_back();
            Warn(err, c.path, "it is " + UnacceptedFileText(c.head, facts.Value().size));
            continue;
        }
        if (p.found) c.subtype = *FactsOf(p.kind).subtype;
        opened.push_back(std::move(c));
    }
    candidates = std::move(opened);
    const Judgment judgment = JudgeRecording(probed);
    const std::string recording = judgment.decided ? KindName(*FactsOf(judgment.kind).subtype) : "";
    std::vector<Candidate> kind;
    for (size_t i = 0; i < candidates.size(); ++i) {
        Candidate& c = candidates[i];
        switch (judgment.verdicts[i]) {
        case Verdict::Segment:
            break;
        case Verdict::Continuation:
            Note(err, c.path, "no stream begins it, so its bytes go on from the file before it");
            break;
        case Verdict::Faked:
            Note(err, c.path,
                 "it begins as " + KindName(c.subtype) + ", as a piece cut from " + recording +
                     " can, so its bytes go on from the file before it");
            break;
        case Verdict::OtherKind:
            Warn(err, c.path, "it is " + KindName(c.subtype) + ", and the recording is " + recording);
            continue;
        case Verdict::NoStream:
            Warn(err, c.path, "it is " + UnacceptedFileText(c.head, -1));
            continue;
        case Verdict::BeforeFirst:
            Warn(err, c.path,
                 "no stream begins it, and no file of the recording (" + recording +
                     ") comes before it for it to continue");
            continue;
        case Verdict::Empty:
            Warn(err, c.path, "it is " + UnacceptedFileText(c.head, 0));
            continue;
        }
        if (kind.size() >= static_cast<size_t>(SegmentJoiner::kMaxSegments)) {
            Warn(err, c.path, "a list holds at most 1000 segments");
            continue;
        }
        kind.push_back(std::move(c));
    }

    SegmentList paths;
    for (const Candidate& c : kind) paths.push_back(c.path);
    SegmentSourceCore source;
    const HRESULT hr = source.LoadSegmentList(paths);
    // The load's report names what it made of each file, in the order given.
    const LoadReport report = source.LastReport();
    std::vector<Candidate> joined;
    for (size_t i = 0; i < kind.size(); ++i) {
        const SegmentEntryReport* e = i < report.entries.size() ? &report.entries[i] : nullptr;
        if (SUCCEEDED(hr) && e && e->state == EntryState::Accepted) {
            joined.push_back(std::move(kind[i]));
            continue;
        }
        std::string why;
        if (e && e->reason == EntryReason::NotAdmitted && !e->detail.empty())
            why = e->detail;
        else if (e && e->state == EntryState::Skipped && e->reason != EntryReason::NotReached)
            why = EntryReasonText(*e);
        else
            why = "the joiner does not use it (" + HresultText(hr) + ")";
        Warn(err, kind[i].path, why);
    }
    return joined;
}

}  // namespace

std::string ListOutputNameProblem(const std::string& name) {
    if (name != "-" && !MagicFor(name))
        return "the list '" + ShownPath(name) + "' must be named .dzl or .mzl ('-' prints it)";
#ifndef _WIN32
    // The reader would take the list's folder to end at the '\'.
    if (name.find('\\') != std::string::npos)
        return "the list '" + ShownPath(name) +
               "' cannot be written: its name holds '\\', which lists read as a folder separator";
#endif
    return "";
}

int RunList(const ToolOptions& options, std::FILE* out, std::FILE* err) {
    const std::string& outPath = options.output;
    std::FILE* warnings = options.Warnings(err);
    // Printed, the list's entries are relative to the current folder.
    const bool printed = outPath == "-";
    // Every entry is checked from the list's folder, which must be there.
    if (!printed) {
        const fs::path folder = fs::u8path(outPath).parent_path();
        std::error_code error;
        if (!folder.empty() && !fs::is_directory(folder, error)) {
            std::fprintf(err, "quillmark: cannot write '%s': its folder '%s' %s\n", ShownPath(outPath).c_str(),
                         ShownPath(folder.u8string()).c_str(),
                         fs::exists(folder, error) ? "is not a folder" : "does not exist");
            return 1;
        }
    }
    std::vector<Candidate> files;
    if (!options.series.empty()) {
        std::vector<SeriesFile> series;
        std::string why;
        if (!FindSeries(options.series, &series, &why) || series.empty()) {
            if (why.empty()) why = "no file in its folder is named like it, with this or another number";
            std::fprintf(err, "quillmark: cannot find the series of '%s': %s\n", ShownPath(options.series).c_str(),
                         why.c_str());
            return 1;
        }
        for (SeriesFile& s : series) {
            files.emplace_back();
            files.back().path = std::move(s.path);
            files.back().number = std::move(s.number);
        }
    } else {
        for (const std::string& f : options.operands) {
            files.emplace_back();
            files.back().path = f;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].given = i;
        files[i].nameKey = NaturalKey(fs::u8path(files[i].path).filename().u8string());
        files[i].pathKey = NaturalKey(files[i].path);
    }
    // By file name first: the segments of one recording may lie in more
    // than one folder.
    std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        if (NaturalLess(a.nameKey, b.nameKey)) return true;
        if (NaturalLess(b.nameKey, a.nameKey)) return false;
        return NaturalLess(a.pathKey, b.pathKey);
    });

    FileIdentity listIdentity;
    const bool listExists = !printed && IdentifyFile(outPath, &listIdentity);
    std::set<FileIdentity> named;
    std::vector<Candidate> candidates;
    for (Candidate& c : files) {
        if (!IdentifyFile(c.path, &c.identity)) {
            Warn(warnings, c.path, "it cannot be found: " + SystemErrorText(static_cast<uint32_t>(errno)));
            continue;
        }
        const bool isList = listExists && c.identity == listIdentity;
        // A list's text is no piece of a recording: a second run over the
        // folder's files meets the list the first one wrote.
        if (IsSegmentListName(c.path)) {
            Warn(warnings, c.path,
                 isList ? "it is the list being written" : "it is a segment list, not a recording's file");
            continue;
        }
        if (isList) {
            std::fprintf(err, "quillmark: refusing to overwrite '%s': it is one of the segments\n",
                         ShownPath(outPath).c_str());
            return 1;
        }
        if (!named.insert(c.identity).second) {
            Warn(warnings, c.path, "it is named twice");
            continue;
        }
        std::string why;
        if (!EntryFor(outPath, c, &c.entry, &why)) {
            Warn(warnings, c.path, why);
            continue;
        }
        candidates.push_back(std::move(c));
    }
    if (!options.series.empty()) candidates = CheckSeries(std::move(candidates), warnings);
    const std::vector<Candidate> joined = Joinable(std::move(candidates), warnings);
    if (joined.empty()) {
        std::fprintf(err, "quillmark: no file to list: '%s' not written\n", ShownPath(outPath).c_str());
        return 1;
    }
    if (!printed && !MayReplace(outPath, options.overwrite, err)) return 1;
    // A printed list has no extension to tell its kind: the files' kind does.
    const StreamKindFacts* kind = FindStreamKind(joined.front().subtype);
    const char* magic = !printed ? MagicFor(outPath) : kind && kind->kind == StreamKind::Avi ? "DZDV" : "DZMP";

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
        std::fprintf(err, "quillmark: cannot write '%s'\n", ShownPath(outPath).c_str());
        return 1;
    }
    if (printed) return 0;
    std::fprintf(out, "list: %s\nsegments: %zu\n", ShownPath(outPath).c_str(), joined.size());
    for (const Candidate& c : joined) std::fprintf(out, "segment: %s\n", ShownPath(c.entry).c_str());
    return 0;
}

}  // namespace qm::tool
