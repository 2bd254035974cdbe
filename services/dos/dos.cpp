#include "services/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

#include "services/dos/command_line.h"
#include "services/dos/names.h"

extern char** environ;

namespace dos {

namespace {

// Matches one part (base or extension) against its pattern part.
bool match_part(const char* p, const char* pe, const char* n, const char* ne) {
    while (p < pe) {
        if (*p == '*') {
            ++p;
            if (p == pe)
                return true;
            for (const char* k = n; k <= ne; ++k) {
                if (match_part(p, pe, k, ne))
                    return true;
            }
            return false;
        }
        if (*p == '?') {
            ++p;
            if (n < ne)
                ++n;  // '?' also matches nothing at the end
            continue;
        }
        if (n == ne || fold_case(*p) != fold_case(*n))
            return false;
        ++p;
        ++n;
    }
    return n == ne;
}

void split_ext(const std::string& s, std::string& base, std::string& ext) {
    auto dot = s.rfind('.');
    if (dot == std::string::npos) {
        base = s;
        ext.clear();
    } else {
        base = s.substr(0, dot);
        ext = s.substr(dot + 1);
    }
}

std::string dir_for_listing(const std::string& dir) {
    return dir.empty() ? "." : dir;
}

int open_flags(Access access) {
    switch (access) {
        case Access::read:
            return O_RDONLY;
        case Access::write:
            return O_WRONLY;
        case Access::read_write:
            return O_RDWR;
    }
    return O_RDONLY;
}

FileStamp stamp_from_time(time_t t) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    FileStamp s;
    int year = tmv.tm_year + 1900 - 1980;
    if (year < 0)
        year = 0;
    if (year > 127)
        year = 127;
    s.date = std::uint16_t(year << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
    s.time = std::uint16_t(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
    return s;
}

// ---- directory listings ---------------------------------------------------
//
// A case-blind look-up of a name that does not exist as spelled needs the
// names of its directory. They are read once and kept, keyed by the
// directory's device and inode, with the directory's modification and change
// stamps at the time: a look-up checks the stamps (one stat) and reads the
// directory again only when someone else changed it. The program's own
// creations, deletions and renames update the kept names and the stamps, so
// extracting or copying n files reads the directory a constant number of
// times, not n times.
//
// A file system stamps a directory with a clock of finite resolution: a
// change made within the same tick as the stamp a listing was read with
// leaves the stamp as it was. A listing read while its directory's stamp was
// that recent is therefore not trusted to say a name is absent: such a miss
// reads the directory again, until the stamp is old or is one the program's
// own last change left.

struct Listing {
    timespec mtime{};
    timespec ctime{};
    timespec own_mtime{};  // the stamp the program's own last change left
    bool trusted = false;
    // ASCII-folded name -> the spellings on disk, sorted.
    std::unordered_map<std::string, std::vector<std::string>> names;
};

using DirKey = std::pair<dev_t, ino_t>;
std::map<DirKey, Listing> listings;
std::uint64_t listing_reads = 0;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Stamps newer than this (seconds) may still change within their tick; two
// seconds covers the coarsest directory stamps in use (FAT).
constexpr double kRecentStamp = 2.5;

bool recent(const timespec& stamp) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    double age = double(now.tv_sec - stamp.tv_sec) + double(now.tv_nsec - stamp.tv_nsec) / 1e9;
    return age < kRecentStamp;
}

void add_name(Listing& l, const std::string& name) {
    auto& spellings = l.names[fold_case(name)];
    auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
    if (at == spellings.end() || *at != name)
        spellings.insert(at, name);
}

void drop_name(Listing& l, const std::string& name) {
    auto it = l.names.find(fold_case(name));
    if (it == l.names.end())
        return;
    auto& spellings = it->second;
    spellings.erase(std::remove(spellings.begin(), spellings.end(), name), spellings.end());
    if (spellings.empty())
        l.names.erase(it);
}

// Reads the directory's names into `l`, with the stamps of `st` (taken before
// the read, so a change during it shows at the next look-up).
bool read_listing(const std::string& dir, const struct stat& st, Listing& l) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    ++listing_reads;
    l.names.clear();
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            add_name(l, n);
    }
    closedir(d);
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    l.trusted = !recent(st.st_mtim) || same_time(st.st_mtim, l.own_mtime);
    return true;
}

// The kept listing of `dir` ("" is the current directory), read when it is
// missing or stale, or when `fresh` asks for it. Null when the directory
// cannot be read.
Listing* listing_of(const std::string& dir, bool fresh_read) {
    std::string where = dir.empty() ? "." : dir;
    struct stat st {};
    if (stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto [it, fresh] = listings.try_emplace(DirKey(st.st_dev, st.st_ino));
    Listing& l = it->second;
    bool stale =
        fresh || !same_time(l.mtime, st.st_mtim) || !same_time(l.ctime, st.st_ctim) || fresh_read;
    if (stale && !read_listing(where, st, l)) {
        listings.erase(it);
        return nullptr;
    }
    return &l;
}

// The program itself added or removed `path`: the kept listing of its
// directory, when there is one, follows without reading the directory again.
void note_change(const std::string& path, bool added) {
    std::string dir = dir_part(path);
    std::string name = name_part(path);
    struct stat st {};
    if (name.empty() || stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
        return;
    auto it = listings.find(DirKey(st.st_dev, st.st_ino));
    if (it == listings.end())
        return;
    Listing& l = it->second;
    if (added)
        add_name(l, name);
    else
        drop_name(l, name);
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    l.own_mtime = st.st_mtim;
}

// The smallest spelling of `name` in the listing, or empty.
std::string spelling_in(const Listing& l, const std::string& name) {
    auto it = l.names.find(fold_case(name));
    return it == l.names.end() || it->second.empty() ? std::string() : it->second.front();
}

bool manual_clock = false;
std::uint32_t manual_ticks = 0;
std::optional<std::string> today_override;

const auto clock_start = std::chrono::steady_clock::now();

}  // namespace

// ---- names and wildcards -------------------------------------------------

bool wildcard_match(const std::string& pattern, const std::string& name) {
    std::string pb, pe, nb, ne;
    split_ext(pattern, pb, pe);
    split_ext(name, nb, ne);
    return match_part(pb.data(), pb.data() + pb.size(), nb.data(), nb.data() + nb.size()) &&
           match_part(pe.data(), pe.data() + pe.size(), ne.data(), ne.data() + ne.size());
}

std::string dir_part(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string shorten_path(const std::string& path, std::size_t width) {
    const std::string dots = "...";
    if (path.size() <= width)
        return path;
    if (width <= dots.size())
        return path.substr(path.size() - width);
    // A directory's own name is its last component, whose "/" ends the path.
    const std::size_t slash = path.size() > 1 ? path.rfind('/', path.size() - 2) : path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash);
    if (name.size() + dots.size() > width)  // not even the name fits: its end
        return dots + path.substr(path.size() - (width - dots.size()));
    return path.substr(0, width - dots.size() - name.size()) + dots + name;
}

std::optional<std::string> resolve_case(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0)
        return path;
    std::string dir = dir_part(path);
    std::string name = name_part(path);
    if (name.empty())
        return std::nullopt;
    Listing* l = listing_of(dir, false);
    if (!l)
        return std::nullopt;
    std::string best = spelling_in(*l, name);
    // A miss the listing cannot vouch for, or a kept name gone behind the
    // program's back within one tick of the stamp: read the directory again.
    if (best.empty() ? !l->trusted : lstat((dir + best).c_str(), &st) != 0) {
        l = listing_of(dir, true);
        best = l ? spelling_in(*l, name) : std::string();
    }
    if (best.empty())
        return std::nullopt;
    return dir + best;
}

void note_created(const std::string& path) {
    note_change(path, true);
}

void note_removed(const std::string& path) {
    note_change(path, false);
}

void forget_listings() {
    listings.clear();
}

std::uint64_t directory_reads() {
    return listing_reads;
}

std::string creation_path(const std::string& path) {
    auto found = resolve_case(path);
    return found ? *found : path;
}

// ---- files on handles ----------------------------------------------------

int open_file(const std::string& path, Access access) {
    auto real = resolve_case(path);
    if (!real)
        return -1;
    return open_exact(*real, access);
}

int create_file(const std::string& path, int mode) {
    return create_exact(creation_path(path), mode);
}

int open_exact(const std::string& path, Access access) {
    int fd;
    do {
        fd = ::open(path.c_str(), open_flags(access) | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int create_exact(const std::string& path, int mode) {
    // Whatever held the name goes first (a link itself, never its target; a
    // second hard link of another file), so the new file is ours alone.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        note_created(path);
    return fd;
}

long read_file(int handle, void* buffer, std::size_t n) {
    std::size_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t r = ::read(handle, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? long(done) : -1;
        }
        if (r == 0)
            break;
        done += std::size_t(r);
    }
    return long(done);
}

long write_file(int handle, const void* buffer, std::size_t n) {
    std::size_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t w = ::write(handle, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? long(done) : -1;
        }
        if (w == 0)
            break;
        done += std::size_t(w);
    }
    return long(done);
}

long long seek_file(int handle, long long offset, Seek whence) {
    int w = whence == Seek::set ? SEEK_SET : whence == Seek::current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(handle, off_t(offset), w);
    return r < 0 ? -1 : (long long)r;
}

bool truncate_file(int handle, long long size) {
    return ::ftruncate(handle, off_t(size)) == 0;
}

bool close_file(int handle) {
    return ::close(handle) == 0;
}

// ---- whole files ---------------------------------------------------------

bool delete_file(const std::string& path) {
    auto real = resolve_case(path);
    if (!real || is_directory(*real) || ::unlink(real->c_str()) != 0)
        return false;
    note_removed(*real);
    return true;
}

bool rename_file(const std::string& from, const std::string& to) {
    auto real = resolve_case(from);
    if (!real)
        return false;
    std::string target = creation_path(to);
    if (::rename(real->c_str(), target.c_str()) != 0)
        return false;
    note_removed(*real);
    note_created(target);
    return true;
}

std::optional<long long> file_size(const std::string& path) {
    auto real = resolve_case(path);
    if (!real)
        return std::nullopt;
    struct stat st {};
    if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return (long long)st.st_size;
}

bool is_regular_file(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    return real && lstat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    struct stat st {};
    return real && stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    return resolve_case(path).has_value();
}

bool is_writable(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    return real && stat(real->c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

bool same_file(const std::string& a, const std::string& b) {
    auto ra = resolve_case(a);
    auto rb = resolve_case(b);
    struct stat sa {
    }, sb{};
    return ra && rb && stat(ra->c_str(), &sa) == 0 && stat(rb->c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0)
        return std::nullopt;
    return stamp_from_time(st.st_mtime);
}

bool copy_file_times(const std::string& from, const std::string& to) {
    auto a = resolve_case(from);
    auto b = resolve_case(to);
    struct stat st {};
    if (!a || !b || stat(a->c_str(), &st) != 0)
        return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, b->c_str(), times, 0) == 0;
}

// ---- find ----------------------------------------------------------------

bool Finder::first(const std::string& pattern, bool with_directories) {
    entries_.clear();
    index_ = 0;
    dir_ = dir_part(pattern);
    std::string mask = name_part(pattern);
    DIR* d = opendir(dir_for_listing(dir_).c_str());
    if (!d)
        return false;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.')
            continue;
        if (!wildcard_match(mask, n))
            continue;
        struct stat st {};
        std::string full = dir_ + n;
        if (lstat(full.c_str(), &st) != 0)
            continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if (!(S_ISREG(st.st_mode) || (with_directories && is_dir)))
            continue;
        FindEntry fe;
        fe.name = n;
        fe.size = (long long)st.st_size;
        fe.stamp = stamp_from_time(st.st_mtime);
        fe.directory = is_dir;
        entries_.push_back(std::move(fe));
    }
    closedir(d);
    std::sort(entries_.begin(), entries_.end(),
              [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
    return !entries_.empty();
}

bool Finder::next() {
    if (index_ + 1 >= entries_.size())
        return false;
    ++index_;
    return true;
}

std::vector<std::string> find_all(const std::string& pattern) {
    std::vector<std::string> names;
    Finder f;
    if (f.first(pattern)) {
        do {
            names.push_back(f.entry().name);
        } while (f.next());
    }
    return names;
}

bool find_first_file(const std::string& pattern, std::string* found_name) {
    Finder f;
    if (!f.first(pattern))
        return false;
    if (found_name)
        *found_name = f.entry().name;
    return true;
}

// ---- directories ---------------------------------------------------------

bool make_directory(const std::string& path, int mode) {
    std::string p = without_slash(path);
    if (::mkdir(p.c_str(), mode_t(mode)) != 0)
        return false;
    note_created(p);
    return true;
}

bool remove_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0 || ::rmdir(real->c_str()) != 0)
        return false;
    listings.erase(DirKey(st.st_dev, st.st_ino));
    note_removed(*real);
    return true;
}

std::string current_directory() {
    std::vector<char> buf(4096);
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

bool change_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    return real && ::chdir(real->c_str()) == 0;
}

// ---- environment ---------------------------------------------------------

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v)
        return std::nullopt;
    return std::string(v);
}

// ---- clock ---------------------------------------------------------------

std::uint32_t ticks() {
    if (manual_clock)
        return manual_ticks;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - clock_start)
                  .count();
    return std::uint32_t(double(us) * 18.2 / 1e6);
}

void wait_ticks(std::uint32_t n) {
    if (manual_clock) {
        manual_ticks += n;
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(long(n * 1e6 / 18.2)));
}

void use_manual_clock(bool manual) {
    manual_clock = manual;
}
void advance_manual_clock(std::uint32_t n) {
    manual_ticks += n;
}

std::string today_mm_dd_yy() {
    if (today_override)
        return *today_override;
    time_t t = time(nullptr);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", (tmv.tm_mon + 1) % 100, tmv.tm_mday % 100,
                  tmv.tm_year % 100);
    return buf;
}

void set_today_override(std::optional<std::string> date) {
    today_override = std::move(date);
}

// ---- child programs ------------------------------------------------------

namespace {

std::string last_child_error;

}  // namespace

const std::string& child_error() {
    return last_child_error;
}

std::optional<std::string> find_program(const std::string& program) {
    if (program.empty())
        return std::nullopt;
    auto runnable = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (runnable(program))
            return program;
        return std::nullopt;
    }
    if (runnable(program))
        return "./" + program;
    for (const std::string& dir : search_path(get_env("PATH").value_or("/usr/bin:/bin"))) {
        std::string candidate = join(dir, program);
        if (runnable(candidate))
            return candidate;
    }
    // A build tree or an install directory works without PATH.
    std::string own = weld::running_program_directory();
    if (!own.empty() && runnable(own + program))
        return own + program;
    return std::nullopt;
}

int run_child(const std::string& program, const std::vector<std::string>& args,
              const std::string& output) {
    last_child_error.clear();
    auto where = find_program(program);
    if (!where) {
        last_child_error = "not found";
        return -1;
    }
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out = -1;
    if (!output.empty()) {
        out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            last_child_error = output + ": " + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
    pid_t pid;
    int spawned = posix_spawn(&pid, where->c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);
    if (spawned != 0) {
        last_child_error = std::strerror(spawned);
        return -1;
    }
    int status = 0;
    int waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The child may have changed any directory the program keeps a listing of.
    forget_listings();
    if (waited < 0) {
        last_child_error = std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace dos
