// What Env::find gives for each entry.
#pragma once

#include <string>

#include "dos/whole_files.h"

namespace dos {

// A normal file: a regular file, not reached through a symbolic link, whose
// name does not start with '.'.
struct FindEntry {
    std::string name;  // bare name as on disk
    long long size = 0;
    FileStamp stamp;
    bool directory = false;
    bool writable = true;  // the owner's write permission is set
};

}  // namespace dos
