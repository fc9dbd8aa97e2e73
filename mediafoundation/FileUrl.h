// The file path behind the URL a source resolver hands a byte stream handler.
#pragma once

#include <string>

namespace qm {

// "file:" URLs ("file:///C:/a%20b/x.dzl", "file://server/share/x.dzl") become
// Windows paths, their escapes decoded as UTF-8; anything else is taken as a
// path already.
std::wstring PathFromUrl(const wchar_t* url);

}  // namespace qm
