// The files of a series: one name with a running number, as capture
// programs and camcorders write them ("clip.001.avi", "capture 02.avi",
// "00000.MTS").
#pragma once

#include <string>
#include <vector>

namespace qm::tool {

struct SeriesFile {
    std::string path;
    std::string number;  // its running number's digits, as the name writes them
};

// The files in FILE's folder whose names differ from FILE's only in the
// number: the last run of digits before the extension (or in the whole
// name when the part before the extension has none). False, with why,
// when the name holds no number or the folder cannot be listed.
bool FindSeries(const std::string& file, std::vector<SeriesFile>* files, std::string* why);

}  // namespace qm::tool
