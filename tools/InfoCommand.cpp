/*
 * Loads a recording, gathers its report into facts, prints them as text or JSON, and turns the
 * outcome into an exit code.
 */
#include "tools/InfoCommand.h"

#include "tools/ExitCodes.h"
#include "tools/InfoFacts.h"
#include "tools/Recording.h"

namespace qm::tool {

int RunInfo(const std::vector<std::string>& names, std::FILE* out, std::FILE* err, const ToolOptions& options) {
    const std::string name = ShownName(names);
    Recording recording;
    recording.source.SetOpenOnRead(OpenOnReadOf(options));
    const HRESULT hr = recording.Load(names, options.filesInFlight);
    const InfoFacts facts = GatherFacts(name, recording.report);
    // Without a readable list or a known subtype there is no text to print. JSON is written even
    // so, and the exit code is still 1.
    const bool unusable = FAILED(recording.listResult) || !recording.subtypeName;
    if (options.json)
        WriteFactsJson(facts, out);
    else if (!unusable)
        WriteFactsText(facts, SUCCEEDED(hr), out);
    if (unusable) {
        // Puts the facts ahead of the error when both streams go to the same place.
        std::fflush(out);
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    // Comes before the check of hr, so the reasons for single segments are shown even when the
    // load as a whole failed.
    const bool incomplete = WarnSkipped(recording, options.Warnings(err)) > 0;
    if (FAILED(hr)) {
        std::fflush(out);
        std::fprintf(err, "quillmark: %s\n", LoadFailureText(name, recording).c_str());
        return 1;
    }
    if (options.strict && incomplete) {
        std::fprintf(err, "quillmark: --strict: segments or parts of them were left out, or the list was cut\n");
        return kExitIncomplete;
    }
    return 0;
}

}  // namespace qm::tool
