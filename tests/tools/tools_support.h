// Running the archiver commands and making archives of every kind for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace toolstest {

struct Result {
    int code = 0;
    std::string output;  // standard output and standard error together
};

// Runs a built program of the project with the given (shell-quoted) words.
Result run_tool(const std::string& program, const std::vector<std::string>& args);
// Runs a shell command line, output and error captured together.
Result run_shell(const std::string& command);

// One entry of an archive made for a test.
struct Entry {
    enum Kind { file, directory, symlink, hardlink, device, fifo } kind = file;
    std::string name;
    std::string data;  // contents, or the target of a link
};
// Writes an archive with libarchive: format "zip", "tar", "tar.gz", "7zip",
// "cpio".
void make_archive(const std::string& path, const std::string& format,
                  const std::vector<Entry>& entries);

// Writes a ZIP archive of one deflated entry `name` that expands to
// `mebibytes` MiB of zeros (about a thousandth of that on disk).
void make_zip_bomb(const std::string& path, const std::string& name, std::uint64_t mebibytes);

}  // namespace toolstest
