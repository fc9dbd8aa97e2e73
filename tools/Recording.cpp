#include "tools/Recording.h"

#include "source/ReadSegmentList.h"
#include "source/MediaSubtypes.h"
#include "tools/HresultText.h"

namespace qm::tool {

HRESULT Recording::Load(const std::string& name) {
    listResult = ReadSegmentList(name, &list);
    if (FAILED(listResult)) return listResult;
    buildResult = source.LoadSegmentList(list);
    subtypeName = SubtypeName(source.Subtype());
    hasJoiner = source.HasJoiner();
    return buildResult;
}

std::string LoadFailureText(const std::string& name, const Recording& recording) {
    if (FAILED(recording.listResult)) {
        const char* why = IsSegmentListName(name)
                              ? "the list file cannot be opened, lacks the DZDV/DZMP magic or names no segment"
                              : "the name cannot be used";
        return "cannot read '" + name + "': " + why + ": " + HresultText(recording.listResult);
    }
    if (!recording.subtypeName)
        return "cannot join '" + name + "': no segment opens as a stream of a known type: " +
               HresultText(recording.buildResult);
    if (!recording.hasJoiner) return "cannot make a joiner: " + HresultText(recording.buildResult);
    return "cannot join '" + name + "': no segment file could be opened and used: " +
           HresultText(recording.buildResult);
}

}  // namespace qm::tool
