// Whether the filter and the Media Foundation handler follow a recording
// that is still being captured: the DWORD value FollowRecording under
// HKEY_CURRENT_USER\Software\Quillmark, or else under
// HKEY_LOCAL_MACHINE\Software\Quillmark (non-zero: follow), read at every
// load. A host's own choice (ISegmentFollowLoad) comes before it.
#pragma once

namespace qm {

// False where neither key has the value, and on platforms without a registry.
bool ConfiguredFollowRecording();

// How long a followed recording may go without growing before it has
// ended, and how long a read past its current end waits for the bytes.
constexpr int kFollowIdleMilliseconds = 10000;
constexpr int kFollowReadWaitMilliseconds = 2000;

}  // namespace qm
