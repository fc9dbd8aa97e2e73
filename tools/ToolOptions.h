// What the command line asked of a command, once parsed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/OverwritePolicy.h"

namespace qm::tool {

struct ToolOptions {
    bool json = false;        // info: one JSON object instead of "key: value" lines
    bool strict = false;      // a skipped segment or a cut list is an error
    bool daemon = false;      // mount: detach once mounted
    bool follow = false;      // cat: follow a recording that is still growing
    int idleSeconds = 10;     // --follow: the recording has ended after this long without growth
    int quiet = 0;            // 1: no progress bar; 2: no warnings either
    int filesInFlight = 0;    // segment files opened at once; 0: the user's setting or the default
    bool openOnRead = false;  // open each segment but the first at its first read
    Overwrite overwrite = Overwrite::Ask;
    std::string output;  // cat, list: -o
    std::string series;  // list: --series
    std::vector<std::string> operands;

    // Where warnings go: nowhere under -qq.
    std::FILE* Warnings(std::FILE* err) const { return quiet >= 2 ? nullptr : err; }
};

}  // namespace qm::tool
