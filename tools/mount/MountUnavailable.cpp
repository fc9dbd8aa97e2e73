// `quillmark mount` where the tool was built without FUSE.
#include "tools/mount/MountCommand.h"
#include "tools/mount/MountPoint.h"

namespace qm::tool {

int RunMount(const ToolOptions&, std::FILE*, std::FILE* err) {
    std::fprintf(err,
                 "quillmark: mount is unavailable: this quillmark was built without FUSE "
                 "(on Linux, install libfuse3-dev and build again)\n");
    return kMountNoFuse;
}

}  // namespace qm::tool
