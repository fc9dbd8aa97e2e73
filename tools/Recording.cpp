#include "tools/Recording.h"

#include "source/ReadSegmentList.h"
#include "tools/HresultText.h"
#include "tools/JoinerChoice.h"

namespace qm::tool {

HRESULT Recording::Load(const std::string& name) {
    joiner.reset();
    listResult = ReadSegmentList(name, &list);
    if (FAILED(listResult)) return listResult;
    joiner = ChooseJoiner(list);
    if (!joiner) return buildResult = E_OUTOFMEMORY;
    buildResult = joiner->Build(list);
    return buildResult;
}

std::string LoadFailureText(const std::string& name, const Recording& recording) {
    if (FAILED(recording.listResult)) {
        const char* why = IsSegmentListName(name)
                              ? "the list file cannot be opened, lacks the DZDV/DZMP magic or names no segment"
                              : "the name cannot be used";
        return "cannot read '" + name + "': " + why + ": " + HresultText(recording.listResult);
    }
    if (!recording.joiner) return "cannot make a joiner: " + HresultText(recording.buildResult);
    return "cannot join '" + name + "': no segment file could be opened: " +
           HresultText(recording.buildResult);
}

}  // namespace qm::tool
