// Helpers shared by the tests: temporary directories, whole-file I/O, the
// corpus of real packets and the built programs.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with the
// object. `path()` ends without a '/'; `dir()` ends with one.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string dir() const { return path_ + "/"; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// While it lives, temporary directories are made on a RAM disk when there
// is one with room for them (/dev/shm): tens of thousands of files are
// removed there without disk time. TMPDIR is given back as it was.
class OnRamDisk {
  public:
    OnRamDisk();
    ~OnRamDisk();
    OnRamDisk(const OnRamDisk&) = delete;
    OnRamDisk& operator=(const OnRamDisk&) = delete;

  private:
    std::optional<std::string> saved_;
};

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const std::string& path);
std::string read_text(const std::string& path);
void write_bytes(const std::string& path, const Bytes& data);
void write_text(const std::string& path, const std::string& text);

// Every entry below a directory (relative path -> contents); directories and
// symbolic links show as "<dir>" and "<link>".
std::map<std::string, std::string> file_tree(const std::string& dir);
// Empties `dir` and writes a tree of file_tree's form into it (links none).
void put_tree(const std::string& dir, const std::map<std::string, std::string>& tree);

// A file's modification time in seconds, read and set.
std::time_t file_mtime(const std::string& path);
void set_file_mtime(const std::string& path, std::time_t when);

// The shared corpus folder ("../shared/corpus" beside the project), or
// nothing when it is absent. Tests call GTEST_SKIP when it is.
std::optional<std::string> corpus_dir();
// Copies one corpus entry (file or folder) into `target` and returns the
// copy's path; nothing when the corpus is absent.
std::optional<std::string> copy_from_corpus(const std::string& name, const std::string& target);

// Folder of the built programs and of the source tree.
std::string bin_dir();
std::string source_dir();

// Runs a shell command, returns its exit code; output captured when asked.
int run_command(const std::string& command, std::string* output = nullptr);
// The text as one word for the shell (single quotes).
std::string shell_quote(const std::string& word);

}  // namespace testsupport

#define WELD_REQUIRE_CORPUS()                                                           \
    do {                                                                                \
        if (!testsupport::corpus_dir())                                                 \
            GTEST_SKIP() << "shared corpus not found (../shared/corpus): test skipped"; \
    } while (0)
