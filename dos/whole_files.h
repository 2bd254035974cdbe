// The DOS stamp of a file (the calls on whole files are the Env's).
#pragma once

#include <cstdint>
#include <ctime>

namespace dos {

// DOS packed date and time of a file's modification stamp.
struct FileStamp {
    std::uint16_t date = 0;  // (year-1980)<<9 | month<<5 | day
    std::uint16_t time = 0;  // hour<<11 | minute<<5 | second/2
};
// What tells a file from another one put under its name: the device and
// inode it is on, its size and its modification time to the nanosecond.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    long long size = 0;
    long long mtime_seconds = 0;
    long mtime_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The stamp of a time in seconds since the epoch, in local time; years
// before 1980 stand as 1980, after 2107 as 2107.
FileStamp stamp_from_time(std::time_t t);

}  // namespace dos
