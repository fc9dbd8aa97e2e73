// quillmark-player: plays a recording (a ".dzl"/".mzl" segment list, or any
// media file) through the filter graph and prints what the graph saw.
//
//   quillmark-player FILE [--seek SECONDS] [--hashes OUT] [--timeout SECONDS]
//                         [--dump-folder DIR --boundaries T1,T2,... [--around N]]
//   quillmark-player --properties FILE
//   quillmark-player --help
//
// One "key: value" per line on standard output, in UTF-8 (the console's own
// wide output on a console), names with control characters escaped.
// --properties opens the source's property page for FILE instead. With --dump-folder, the N
// (default 2) decoded frames on each side of each boundary time (seconds)
// are written into DIR as PPM images, one "image:" line each; --hashes writes
// one line per decoded frame: index, start time in 100 ns units, bytes,
// FNV-1a hash.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/LocalMemory.h"
#include "platform/StdioFile.h"
#include "core/MediaSubtypes.h"
#include "framework/AnsiText.h"
#include "framework/ComApartment.h"
#include "tools/player/FrameGrabber.h"
#include "tools/player/GraphPlayback.h"
#include "tools/player/PlayerOutput.h"
#include "tools/player/PropertyFrame.h"

namespace {

using namespace qm::player;

struct Options {
    std::string file;
    double seekSeconds = -1;
    std::string dumpFolder;
    std::vector<REFERENCE_TIME> boundaries;
    int around = 2;
    std::string hashesFile;
    double timeoutSeconds = 120;
    std::wstring wideFile;  // the file as given, in any language
    bool properties = false;
    bool help = false;
};

const char kUsage[] =
    "usage: quillmark-player FILE [--seek SECONDS] [--hashes OUT] [--timeout SECONDS]\n"
    "                        [--dump-folder DIR --boundaries T1,T2,... [--around N]]\n"
    "       quillmark-player --properties FILE\n"
    "       quillmark-player --help\n";

const char kOptions[] =
    "\n"
    "Plays FILE (a .dzl or .mzl segment list, or any media file) through its\n"
    "registered source to the end, as fast as it can, and prints what the graph\n"
    "saw: the source, each segment accepted or skipped and why, the frames\n"
    "decoded. Exit status 0 when frames were decoded.\n"
    "\n"
    "  --seek SECONDS          start playing there\n"
    "  --timeout SECONDS       give up after that long (120 by default)\n"
    "  --hashes OUT            write one line per decoded frame to OUT: its number,\n"
    "                          start time, size and checksum\n"
    "  --dump-folder DIR       save the decoded frames on each side of each\n"
    "  --boundaries T1,T2,...  of these times (in seconds) into DIR as PPM pictures,\n"
    "  --around N              N of them (2 by default)\n"
    "  --properties            open the source's property page for FILE instead\n"
    "  --help                  print this and exit\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Asked for: on standard output, a success.
int Help() {
    std::fputs(kUsage, stdout);
    std::fputs(kOptions, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Seconds, comma-separated, as 100 ns units.
bool ParseTimes(const char* text, std::vector<REFERENCE_TIME>* times) {
    while (*text != '\0') {
        char* end = nullptr;
        double seconds = std::strtod(text, &end);
        if (end == text || seconds < 0) return false;
        times->push_back(static_cast<REFERENCE_TIME>(seconds * 1e7 + 0.5));
        if (*end != ',' && *end != '\0') return false;
        text = *end == ',' ? end + 1 : end;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--seek" && hasValue)
            options->seekSeconds = std::atof(argv[++i]);
        else if (arg == "--dump-folder" && hasValue)
            options->dumpFolder = argv[++i];
        else if (arg == "--boundaries" && hasValue) {
            if (!ParseTimes(argv[++i], &options->boundaries)) return false;
        } else if (arg == "--around" && hasValue)
            options->around = std::atoi(argv[++i]);
        else if (arg == "--hashes" && hasValue)
            options->hashesFile = argv[++i];
        else if (arg == "--timeout" && hasValue)
            options->timeoutSeconds = std::atof(argv[++i]);
        else if (arg == "--properties")
            options->properties = true;
        else if (arg == "--help" || arg == "-h" || arg == "/?") {
            options->help = true;
            return true;
        } else if (!arg.empty() && arg[0] == '-')
            return false;
        else if (options->file.empty())
            options->file = arg;
        else
            return false;
    }
    return !options->file.empty();
}

std::string SubtypeText(const GUID& subtype) {
    const char* name = qm::SubtypeName(subtype);
    if (name != nullptr) return name;
    wchar_t text[40] = {};
    StringFromGUID2(subtype, text, 40);
    return qm::ToAnsi(text);
}

bool WriteHashes(const std::string& path, const FrameGrabber& grabber) {
    qm::StdioFile file(std::fopen(path.c_str(), "w"));
    if (!file) return false;
    int64_t index = 0;
    for (const FrameRecord& frame : grabber.Frames())
        std::fprintf(file.Get(), "%lld %lld %u %016llx\n", static_cast<long long>(index++),
                     static_cast<long long>(frame.start), frame.bytes, static_cast<unsigned long long>(frame.hash));
    return std::fflush(file.Get()) == 0;
}

// What the filter made of each entry: the accepted and the skipped, with
// the reason, so that a missing segment shows here before it shows as a jump.
void PrintSegments(const PlaybackReport& report) {
    if (!report.sourceIsQuillmark) return;
    size_t accepted = 0;
    for (const SegmentRow& row : report.segments) accepted += row.accepted;
    Say("segments: %zu in the list, %zu accepted, %zu skipped\n", report.segments.size(), accepted,
        report.segments.size() - accepted);
    for (size_t i = 0; i < report.segments.size(); ++i) {
        const SegmentRow& row = report.segments[i];
        const std::string path = Shown(row.path);
        if (row.accepted)
            Say("segment %zu: accepted %s (%lld bytes used of %lld)\n", i + 1, path.c_str(),
                static_cast<long long>(row.usedBytes), static_cast<long long>(row.fileSize));
        else
            Say("segment %zu: skipped %s: %s\n", i + 1, path.c_str(), Shown(row.reason).c_str());
    }
}

int Run(const Options& options) {
    qm::ComApartment apartment;
    if (FAILED(apartment.Result())) {
        Say("error: CoInitialize failed (0x%08lx)\n", static_cast<unsigned long>(apartment.Result()));
        return 1;
    }
    Say("file: %s\n", Shown(options.wideFile).c_str());
    FrameGrabber grabber(options.dumpFolder, options.boundaries, options.around);
    PlaybackReport report;
    std::string step;
    REFERENCE_TIME seekTo = options.seekSeconds < 0 ? -1 : static_cast<REFERENCE_TIME>(options.seekSeconds * 1e7 + 0.5);
    HRESULT hr = GraphPlayback(&grabber).Play(options.wideFile, seekTo,
                                              static_cast<DWORD>(options.timeoutSeconds * 1000), &report, &step);
    if (report.sourceChoice.byExtension)
        Say("source-by-extension: %s -> %s\n", report.sourceChoice.extension.c_str(),
            Shown(report.sourceChoice.classIdText).c_str());
    if (report.sourceIsQuillmark || !report.sourceName.empty())
        Say("source: %s\n", report.sourceIsQuillmark ? "Quillmark" : Shown(report.sourceName).c_str());
    PrintSegments(report);
    if (FAILED(hr)) {
        // The code stays the one the step returned; the filter's own words say why.
        const std::string why = report.loadFailure.empty() ? std::string() : ": " + Shown(report.loadFailure);
        Say("error: %s failed (0x%08lx)%s\n", step.c_str(), static_cast<unsigned long>(hr), why.c_str());
        return 1;
    }
    const auto& frames = grabber.Frames();
    Say("graph: %s\n", Shown(report.filters).c_str());
    Say("subtype: %s\n", SubtypeText(report.subtype).c_str());
    Say("virtual-bytes: %lld\n", static_cast<long long>(report.virtualBytes));
    Say("frame-size: %dx%d\n", report.width, report.height);
    Say("frames: %zu\n", frames.size());
    Say("duration: %.3f s\n", report.duration / 1e7);
    if (report.recordingDuration >= 0) Say("recording-duration: %.3f s\n", report.recordingDuration / 1e7);
    if (report.recordingWidth && report.recordingHeight)
        Say("recording-frame-size: %lux%lu\n", report.recordingWidth, report.recordingHeight);
    if (!frames.empty()) Say("first-frame-time: %.3f s\n", frames.front().start / 1e7);
    Say("decoded-bytes: %llu\n", static_cast<unsigned long long>(grabber.DecodedBytes()));
    Say("seconds: %.3f\n", report.seconds);
    Say("mb-per-s: %.1f\n", report.seconds > 0 ? report.virtualBytes / report.seconds / 1e6 : 0.0);
    uint64_t all = 1469598103934665603ull;
    for (const FrameRecord& frame : frames) all = (all ^ frame.hash) * 1099511628211ull;
    Say("hash: %016llx\n", static_cast<unsigned long long>(all));
    for (const DumpedImage& image : grabber.Images())
        Say("image: %s frame %lld at %.3f s\n", image.name.c_str(), static_cast<long long>(image.frame),
            image.start / 1e7);
    if (!options.hashesFile.empty() && !WriteHashes(options.hashesFile, grabber)) {
        Say("error: cannot write %s\n", options.hashesFile.c_str());
        return 1;
    }
    if (grabber.DumpFailures() != 0) {
        Say("error: %d frames could not be written\n", grabber.DumpFailures());
        return 1;
    }
    return frames.empty() ? 1 : 0;
}

// The file's name as given, from the wide command line: argv has it in the
// code page, with '?' for the letters the code page lacks.
std::wstring WideFileArgument(int argc, const Options& options) {
    int count = 0;
    std::wstring file = qm::FromAnsi(options.file.c_str());
    qm::LocalMemory<LPWSTR> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide || count != argc) return file;
    for (int i = 1; i < count; ++i) {
        const wchar_t* given = wide.Get()[i];
        if (qm::FromAnsi(options.file.c_str()) == qm::FromAnsi(qm::ToAnsi(given).c_str())) file = given;
    }
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return Usage();
    if (options.help) return Help();
    options.wideFile = WideFileArgument(argc, options);
    if (options.properties) return ShowProperties(options.wideFile);
    int code = Run(options);
    std::fflush(stdout);
    std::fflush(stderr);
    // The graph is gone by now; the platform's parser may still crash while
    // its threads are torn down at exit, which must not turn a good run bad.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;
}
