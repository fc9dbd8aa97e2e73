#include "tools/CatCommand.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/HresultText.h"
#include "tools/OutputFile.h"
#include "tools/ProgressBar.h"
#include "tools/Recording.h"

namespace qm::tool {

namespace {

// Large reads keep the per-call cost of the joiner out of the way.
constexpr uint32_t kChunkSize = 4u << 20;

// Writing over a segment or the list would destroy what is being read.
bool RefuseOverwrite(const std::string& name, const std::string& outPath, const Recording& recording,
                     std::FILE* err) {
    if (outPath == "-") return false;
    if (NamesSameFile(outPath, name)) {
        std::fprintf(err, "quillmark: refusing to write '%s': it is the file being read\n", outPath.c_str());
        return true;
    }
    for (size_t i = 0; i < recording.list.size(); ++i) {
        if (NamesSameFile(outPath, recording.list[i])) {
            std::fprintf(err, "quillmark: refusing to write '%s': it is segment %s of the recording\n",
                         outPath.c_str(), std::to_string(i + 1).c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

int RunCat(const std::string& name, const std::string& outPath, std::FILE* err, bool strict) {
    Recording recording;
    if (FAILED(recording.Load(name))) {
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    if (WarnSkipped(recording, err) > 0 && strict) {
        std::fprintf(err, "quillmark: --strict: segments were skipped or the list was cut; nothing written\n");
        return kIncompleteExit;
    }
    if (RefuseOverwrite(name, outPath, recording, err)) return 1;

    OutputFile output;
    if (!output.Open(outPath)) {
        std::fprintf(err, "quillmark: cannot create '%s': %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }

    ByteStream& stream = recording.source.Stream();
    const int64_t total = stream.Size(nullptr);
    std::vector<uint8_t> chunk(kChunkSize);
    ProgressBar progress(err, total);
    int64_t done = 0;
    while (done < total) {
        uint32_t delivered = 0;
        const HRESULT hr = stream.Read(chunk.data(), kChunkSize, FALSE, &delivered);
        if (FAILED(hr)) {
            progress.Finish(done);
            std::fprintf(err, "quillmark: read failed at virtual offset %s: %s\n",
                         std::to_string(done).c_str(), HresultText(hr).c_str());
            output.Discard();
            return 1;
        }
        if (delivered == 0) {
            progress.Finish(done);
            std::fprintf(err,
                         "quillmark: the segments ended early, at virtual offset %s of %s "
                         "(a segment file shrank or failed to read)\n",
                         std::to_string(done).c_str(), std::to_string(total).c_str());
            output.Discard();
            return 1;
        }
        if (!output.Write(chunk.data(), delivered)) {
            progress.Finish(done);
            std::fprintf(err, "quillmark: cannot write '%s': %s\n", outPath.c_str(), std::strerror(errno));
            output.Discard();
            return 1;
        }
        done += delivered;
        progress.Update(done);
    }
    if (!output.Finish()) {
        std::fprintf(err, "quillmark: cannot write '%s': %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }
    progress.Finish(done);
    return 0;
}

}  // namespace qm::tool
