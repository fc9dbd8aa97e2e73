// A path split into drive, folder, file name and extension, the way the C
// runtime splits one: both separators count, on every platform.
#pragma once

#include <string>

namespace qm {

struct PathParts {
    std::string drive;      // a letter and a colon, or empty
    std::string folder;     // up to and including the last separator, or empty
    std::string name;       // the file name up to its last dot
    std::string extension;  // from the file name's last dot on, dot included

    static PathParts Split(const std::string& path);
};

}  // namespace qm
