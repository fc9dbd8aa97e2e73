// quillmark-player --properties FILE: the property pages of the source
// registered for FILE's extension, loaded with FILE, in the platform's
// property frame, as graph editors show them.
#pragma once

#include <string>

namespace qm::player {

// Shows the frame until the user closes it. 0 once it was shown; 1 when no
// registered source could be made for FILE or it has no pages (said on
// standard output). A load that fails still shows the page: it says why.
int ShowProperties(const std::wstring& file);

}  // namespace qm::player
