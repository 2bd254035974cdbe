// The cache of directory listings a PosixEnv keeps for its case-blind
// look-ups (see case_lookup.cpp). Only the files of dos/ include it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos {

struct Listing {
    timespec mtime{};
    timespec ctime{};
    timespec own_mtime{};  // the stamp the program's own last change left
    bool trusted = false;
    // ASCII-folded name -> the spellings on disk, sorted.
    std::unordered_map<std::string, std::vector<std::string>> names;
};

struct Listings {
    using DirKey = std::pair<dev_t, ino_t>;
    std::map<DirKey, Listing> kept;
    std::uint64_t reads = 0;
};

}  // namespace dos
