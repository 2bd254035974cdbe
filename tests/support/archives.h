// Archives of every kind for the tests, written with libarchive, and an
// archive bomb.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// One entry of an archive made for a test.
struct Entry {
    enum Kind { file, directory, symlink, hardlink, device, fifo, sparse } kind = file;
    std::string name;
    std::string data;  // contents, or the target of a link
    // A sparse file's declared size: `data`, then a hole up to this size
    // ("tar" only).
    std::uint64_t size = 0;
};
// Writes an archive with libarchive: format "zip", "tar", "tar.gz", "7zip",
// "cpio", "xar".
void make_archive(const std::string& path, const std::string& format,
                  const std::vector<Entry>& entries);

// Writes a ZIP archive of one deflated entry `name` that expands to
// `mebibytes` MiB of zeros (about a thousandth of that on disk).
void make_zip_bomb(const std::string& path, const std::string& name, std::uint64_t mebibytes);

}  // namespace testsupport
