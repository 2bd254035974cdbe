/*
 * Gives tests throwaway folders, whole-file reads and writes, folder snapshots, corpus copies and
 * shell commands. OnRamDisk acts only through the TMPDIR variable, which TempDir consults while it
 * is being built, so an OnRamDisk must come before the TempDirs it is meant to move. file_tree and
 * put_tree are a pair: the map the first returns is what the second writes back, except for links.
 */
#include "tests/support/support.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "weldtest.XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer that ends in a zero
    // byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

OnRamDisk::OnRamDisk() {
    if (const char* was = std::getenv("TMPDIR"))
        saved_ = was;
    // Only where it has room: a container's /dev/shm may hold a few MiB,
    // and each file there takes at least a page.
    struct statvfs st {};
    // The cast makes the product 64 bits wide. With 4096-byte fragments, 262144 free ones are just
    // enough (1 GiB); 200000 free inodes are wanted as well, since many tiny files use those up
    // first.
    if (statvfs("/dev/shm", &st) == 0 && access("/dev/shm", W_OK) == 0 &&
        std::uint64_t(st.f_bavail) * st.f_frsize >= (std::uint64_t(1) << 30) &&
        st.f_favail >= 200000)
        setenv("TMPDIR", "/dev/shm", 1);
}

OnRamDisk::~OnRamDisk() {
    // An empty optional means TMPDIR was not set at all, which differs from set but empty, so it
    // is removed again.
    if (saved_)
        setenv("TMPDIR", saved_->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    // A file that can't be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::map<std::string, std::string> file_tree(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = it->path().lexically_relative(dir).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise show as "<dir>".
        if (it->is_symlink())
            files[rel] = "<link>";
        else if (it->is_directory())
            files[rel] = "<dir>";
        else
            files[rel] = read_text(it->path().string());
    }
    return files;
}

void put_tree(const std::string& dir, const std::map<std::string, std::string>& tree) {
    for (const auto& entry : fs::directory_iterator(dir))
        fs::remove_all(entry.path());
    // A map keeps a directory before everything inside it.
    for (const auto& [name, contents] : tree) {
        std::string path = dir + "/" + name;
        if (contents == "<dir>")
            fs::create_directory(path);
        else if (contents != "<link>")
            write_text(path, contents);
    }
}

std::time_t file_mtime(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

void set_file_mtime(const std::string& path, std::time_t when) {
    // The file clock may count from another epoch than the system clock, so the time is converted,
    // not copied.
    fs::last_write_time(
        path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
}

std::optional<std::string> corpus_dir() {
    fs::path p = fs::path(WELD_SHARED_DIR) / "corpus";
    if (fs::is_directory(p))
        return p.string();
    return std::nullopt;
}

std::optional<std::string> copy_from_corpus(const std::string& name, const std::string& target) {
    auto dir = corpus_dir();
    if (!dir)
        return std::nullopt;
    fs::path from = fs::path(*dir) / name;
    // Only the last part of the name is kept: "a/b.qwk" lands in `target` as "b.qwk".
    fs::path to = fs::path(target) / fs::path(name).filename();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The shared folder is read-only; copies must be writable.
    if (fs::is_directory(to)) {
        for (auto it = fs::recursive_directory_iterator(to, fs::directory_options::none);
             it != fs::recursive_directory_iterator(); ++it) {
            fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to.string();
}

std::string bin_dir() {
    return WELD_BIN_DIR;
}
std::string source_dir() {
    return WELD_SOURCE_DIR;
}

int run_command(const std::string& command, std::string* output) {
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    std::string out;
    size_t n;
    // Reads to the end before pclose, so a child with much output is not stuck on a full pipe.
    // Only standard output comes this way.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    if (output)
        *output = out;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A command ended by a signal has no exit code and gives -1, as a failed popen does.
    return -1;
}

std::string shell_quote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        // A quote can't stand inside single quotes, so it closes them, adds an escaped quote and
        // opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

}  // namespace testsupport
