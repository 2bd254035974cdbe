// Whole files by name: delete, rename, size, kind, stamps.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace dos {

bool delete_file(const std::string& path);  // case-blind
bool rename_file(const std::string& from, const std::string& to);
std::optional<long long> file_size(const std::string& path);  // case-blind
bool is_regular_file(const std::string& path);                // case-blind, no links followed
bool is_directory(const std::string& path);                   // case-blind, follows links
bool exists(const std::string& path);                         // case-blind
bool is_writable(const std::string& path);                    // owner may write
// True when both names (case-blind, links followed) are one existing file.
bool same_file(const std::string& a, const std::string& b);

// DOS packed date and time of a file's modification stamp.
struct FileStamp {
    std::uint16_t date = 0;  // (year-1980)<<9 | month<<5 | day
    std::uint16_t time = 0;  // hour<<11 | minute<<5 | second/2
};
std::optional<FileStamp> file_stamp(const std::string& path);
// The stamp of a time in seconds since the epoch, in local time; years
// before 1980 stand as 1980, after 2107 as 2107.
FileStamp stamp_from_time(std::time_t t);
// Modification time in seconds since the epoch, kept exactly (for copying).
bool copy_file_times(const std::string& from, const std::string& to);

}  // namespace dos
