// quillmark-mfplay: plays a recording (a ".dzl"/".mzl" segment list, or any
// media file) through Media Foundation, as the applications that ship with
// Windows open files: the source resolver finds the byte stream handler
// registered for the extension and a source reader pulls every sample.
//
//   quillmark-mfplay FILE [--seek SECONDS] [--hashes OUT]
//
// One "key: value" per line on standard output; --hashes writes one line per
// sample: index, stream, time in 100 ns units, bytes, FNV-1a hash.
#include <windows.h>
#include <mfapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/StdioFile.h"
#include "core/ReadSegmentList.h"
#include "framework/AnsiText.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "tools/mfplayer/SourceReaderPass.h"

namespace {

using namespace qm::mfplayer;

struct MfSession {
    HRESULT result = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    ~MfSession() {
        if (SUCCEEDED(result)) MFShutdown();
    }
};

bool WriteHashes(const std::string& path, const ReaderPass& pass) {
    qm::StdioFile file(std::fopen(path.c_str(), "w"));
    if (!file) return false;
    long long index = 0;
    for (const SampleRecord& sample : pass.samples)
        std::fprintf(file.Get(), "%lld %lu %lld %lu %016llx\n", index++, static_cast<unsigned long>(sample.stream),
                     static_cast<long long>(sample.time), static_cast<unsigned long>(sample.bytes),
                     static_cast<unsigned long long>(sample.hash));
    return std::fflush(file.Get()) == 0;
}

int Run(const std::string& file, double seekSeconds, const std::string& hashesFile) {
    qm::ComApartment apartment;
    MfSession session;
    if (FAILED(session.result)) {
        std::printf("error: MFStartup failed (0x%08lx)\n", static_cast<unsigned long>(session.result));
        return 1;
    }
    std::printf("file: %s\n", file.c_str());
    qm::SegmentList list;
    if (qm::IsSegmentListName(file) && SUCCEEDED(qm::ReadSegmentList(file, &list)))
        std::printf("segments: %zu\n", list.size());
    std::string where;
    qm::ComPointer<IMFMediaSource> source;
    HRESULT hr = OpenMediaSource(qm::FromAnsi(file.c_str()), source.Receive(), &where);
    if (SUCCEEDED(hr)) {
        std::printf("source: opened by the source resolver\n");
        ReaderPass pass;
        LONGLONG start = seekSeconds >= 0 ? static_cast<LONGLONG>(seekSeconds * 1e7 + 0.5) : -1;
        hr = ReadAllSamples(source.Get(), start, &pass, &where);
        if (SUCCEEDED(hr)) {
            std::map<DWORD, size_t> perStream;
            uint64_t bytes = 0;
            for (const SampleRecord& sample : pass.samples) {
                ++perStream[sample.stream];
                bytes += sample.bytes;
            }
            std::printf("streams: %lu\n", static_cast<unsigned long>(pass.streams));
            for (const auto& entry : perStream)
                std::printf("stream %lu samples: %zu\n", static_cast<unsigned long>(entry.first), entry.second);
            std::printf("samples: %zu\n", pass.samples.size());
            std::printf("sample-bytes: %llu\n", static_cast<unsigned long long>(bytes));
            std::printf("duration: %.3f s\n", static_cast<double>(pass.duration) / 1e7);
            if (!pass.samples.empty())
                std::printf("last-sample-time: %.3f s\n", static_cast<double>(pass.samples.back().time) / 1e7);
            std::printf("read-seconds: %.3f\n", pass.seconds);
            if (!hashesFile.empty() && !WriteHashes(hashesFile, pass)) {
                std::printf("error: cannot write %s\n", hashesFile.c_str());
                return 1;
            }
            return 0;
        }
    }
    std::printf("error: %s failed (0x%08lx)\n", where.c_str(), static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, hashes;
    double seek = -1;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--seek" && i + 1 < argc)
            seek = std::atof(argv[++i]);
        else if (arg == "--hashes" && i + 1 < argc)
            hashes = argv[++i];
        else if (file.empty() && !arg.empty() && arg[0] != '-')
            file = arg;
        else
            file.clear(), i = argc;
    }
    if (file.empty()) {
        std::fprintf(stderr, "usage: quillmark-mfplay FILE [--seek SECONDS] [--hashes OUT]\n");
        return 2;
    }
    int result = Run(file, seek, hashes);
    std::fflush(stdout);
    // Media sources of the runtime may still be ending threads at exit.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
