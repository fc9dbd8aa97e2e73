#include "tools/CatCommand.h"

#include <cerrno>
#include <cstring>

#include "tools/HresultText.h"
#include "tools/OutputFile.h"
#include "tools/ProgressBar.h"
#include "tools/Recording.h"
#include "tools/SegmentCopier.h"

namespace qm::tool {

namespace {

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

int RunCat(const std::string& name, const std::string& outPath, std::FILE* err) {
    Recording recording;
    if (FAILED(recording.Load(name))) {
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    if (RefuseOverwrite(name, outPath, recording, err)) return 1;

    OutputFile output;
    if (!output.Open(outPath)) {
        std::fprintf(err, "quillmark: cannot create '%s': %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }

    SegmentCopier copier(recording.source.Stream(), recording.source.Joiner(), output);
    ProgressBar progress(err, recording.source.Stream().Size(nullptr));
    const SegmentCopier::Outcome outcome = copier.Run(progress);
    if (outcome != SegmentCopier::Outcome::Done) {
        progress.Finish(copier.Copied());
        const std::string at = std::to_string(copier.Copied());
        if (outcome == SegmentCopier::Outcome::ReadFailed)
            std::fprintf(err, "quillmark: read failed at virtual offset %s: %s\n", at.c_str(),
                         HresultText(copier.ReadResult()).c_str());
        else if (outcome == SegmentCopier::Outcome::EndedEarly)
            std::fprintf(err,
                         "quillmark: the segments ended early, at virtual offset %s of %s "
                         "(a segment file shrank or failed to read)\n",
                         at.c_str(), std::to_string(copier.Total()).c_str());
        else
            std::fprintf(err, "quillmark: cannot write '%s': %s\n", outPath.c_str(),
                         std::strerror(copier.WriteError()));
        output.Discard();
        return 1;
    }
    const int64_t done = copier.Copied();
    if (!output.Finish()) {
        std::fprintf(err, "quillmark: cannot write '%s': %s\n", outPath.c_str(), std::strerror(errno));
        return 1;
    }
    progress.Finish(done);
    return 0;
}

}  // namespace qm::tool
