#include "tools/unzip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "tools/archive_names.h"
#include "tools/archive_reader.h"

namespace weld {

namespace {

std::string archive_error(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "unknown error";
}

// Why an entry of this kind is not extracted, or empty for a regular file.
std::string refused_kind(archive_entry* e) {
    if (archive_entry_hardlink(e))
        return "link";
    switch (archive_entry_filetype(e)) {
        case AE_IFREG:
            return {};
        case AE_IFLNK:
            return "link";
        case AE_IFCHR:
        case AE_IFBLK:
            return "device";
        default:
            return "special file";
    }
}

bool wanted(const std::string& bare, const std::vector<std::string>& names) {
    if (names.empty())
        return true;
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& p) { return dos::wildcard_match(p, bare); });
}

// What this run has written, against its limits.
struct Budget {
    const ExtractLimits& limits;
    long long written = 0;  // bytes of the entries finished so far
    bool exceeded = false;  // a limit was passed: the run stops

    // Why an entry of `size` bytes so far may not go on, or empty. `read` is
    // the count of archive bytes taken in up to now; without it (a size
    // declared before any data) only the bytes are checked.
    std::string check(long long size, long long read = -1) {
        std::string why;
        if (size > limits.max_bytes - written)
            why = "the archive expands past " + std::to_string(limits.max_bytes) +
                  " bytes (the limit, WELDUNZIP_MAX_BYTES)";
        else if (read >= 0 && size > limits.ratio_from &&
                 (written + size) / limits.max_ratio > std::max(read, 1LL))
            why = "the archive expands more than " + std::to_string(limits.max_ratio) +
                  " times (the limit, WELDUNZIP_MAX_RATIO)";
        exceeded = exceeded || !why.empty();
        return why;
    }
};

// The target directory of one extraction, on a handle. An entry whose name
// is there in no case is created straight under it, exclusively (a broken
// one is removed again); over a file already there it is written to a
// temporary file and renamed into place, so a link sitting there is
// replaced, never followed, and a broken entry leaves the old file alone.
// Its names are read once, when it is opened; the run's own files keep them
// current (another program creating a name in another case during the run
// is not looked for; one taking the very name meanwhile is).
class TargetDir {
  public:
    ~TargetDir() {
        if (fd_ >= 0)
            close(fd_);
    }

    bool open(const std::string& dir, std::string& why) {
        path_ = dir;
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int listing = fd_ < 0 ? -1 : dup(fd_);
        DIR* d = listing < 0 ? nullptr : fdopendir(listing);
        if (!d) {
            if (listing >= 0)
                close(listing);
            why = std::string("cannot read ") + dir + ": " + std::strerror(errno);
            return false;
        }
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                add(n);
        }
        closedir(d);
        return true;
    }

    // The name `bare` is written under: its own spelling when a file has it,
    // else the first of the other spellings of it on disk, else `bare`.
    std::string spelling(const std::string& bare) const {
        auto it = names_.find(dos::fold_case(bare));
        if (it == names_.end() || it->second.empty())
            return bare;
        const auto& all = it->second;
        return std::find(all.begin(), all.end(), bare) != all.end() ? bare : all.front();
    }

    bool write(archive* a, archive_entry* e, const std::string& name, Budget& budget,
               std::string& why);

  private:
    void add(const std::string& name) {
        auto& all = names_[dos::fold_case(name)];
        auto at = std::lower_bound(all.begin(), all.end(), name);
        if (at == all.end() || *at != name)
            all.insert(at, name);
    }

    bool on_disk(const std::string& name) const {
        auto it = names_.find(dos::fold_case(name));
        return it != names_.end() && !it->second.empty();
    }

    // A new file, created with the mode of any new file (0666 less the umask).
    int create(const std::string& name, mode_t mode = 0666) {
        return openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }

    // A new temporary file, the owner's alone until it takes the mode of the
    // file it replaces.
    int create_temp(std::string& temp) {
        for (int tries = 0; tries < 100; ++tries) {
            temp = prefix_ + std::to_string(next_temp_++);
            int fd = create(temp, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    std::string path_;
    int fd_ = -1;
    std::string prefix_ = ".weldunzip." + std::to_string(getpid()) + ".";
    unsigned long next_temp_ = 0;
    // ASCII-folded name -> the spellings in the directory, sorted.
    std::unordered_map<std::string, std::vector<std::string>> names_;
};

// Writes the entry the reader stands on as `name`.
bool TargetDir::write(archive* a, archive_entry* e, const std::string& name, Budget& budget,
                      std::string& why) {
    if (archive_entry_size_is_set(e)) {
        why = budget.check(archive_entry_size(e));
        if (!why.empty())
            return false;
    }
    // `made` is the file this entry writes: `name` itself, or a temporary
    // one renamed over it at the end.
    std::string made = name;
    int fd = -1;
    if (!on_disk(name))
        fd = create(name);
    if (fd < 0 && (on_disk(name) || errno == EEXIST))
        fd = create_temp(made);
    if (fd < 0) {
        why = std::string("cannot create a file in ") + path_ + ": " + std::strerror(errno);
        return false;
    }
    auto give_up = [&](const std::string& text) {
        why = text;
        if (fd >= 0)
            close(fd);
        unlinkat(fd_, made.c_str(), 0);
        return false;
    };

    long long end = 0;
    for (;;) {
        const void* buf = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_OK)
            return give_up(archive_error(a));
        std::string over = budget.check(std::max<long long>(end, offset + la_int64_t(size)),
                                        archive_filter_bytes(a, -1));
        if (!over.empty())
            return give_up(over);
        const char* p = static_cast<const char*>(buf);
        while (size > 0) {
            ssize_t n = pwrite(fd, p, size, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return give_up(std::string("cannot write: ") + std::strerror(errno));
            p += n;
            size -= std::size_t(n);
            offset += n;
        }
        end = std::max<long long>(end, offset);
    }
    // A sparse entry may end in a hole: its declared size counts against the
    // limits as written bytes do, since the hole is read back as zeros.
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > end) {
        end = archive_entry_size(e);
        if (std::string over = budget.check(end, archive_filter_bytes(a, -1)); !over.empty())
            return give_up(over);
        if (ftruncate(fd, end) != 0)
            return give_up(std::string("cannot write: ") + std::strerror(errno));
    }
    if (archive_entry_mtime_is_set(e)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = archive_entry_mtime(e);
        times[1].tv_nsec = archive_entry_mtime_nsec(e);
        futimens(fd, times);
    }
    // A file written over keeps its mode.
    struct stat replaced {};
    if (made != name && fstatat(fd_, name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode) && fchmod(fd, replaced.st_mode & 07777) != 0)
        return give_up(std::string("cannot write: ") + std::strerror(errno));
    int closed = close(fd);
    fd = -1;
    if (closed != 0)
        return give_up(std::string("cannot write: ") + std::strerror(errno));
    if (made != name && renameat(fd_, made.c_str(), fd_, name.c_str()) != 0)
        return give_up(std::string("cannot replace ") + path_ + name + ": " + std::strerror(errno));
    add(name);
    budget.written += end;
    return true;
}

// The next entry header, or null at the end of the archive or when it cannot
// be read (then said on `err`, and `result` set to 1).
archive_entry* next_entry(archive* a, const std::string& packet, std::ostream& err, int& result) {
    for (;;) {
        archive_entry* e = nullptr;
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_RETRY)
            continue;
        if (r == ARCHIVE_EOF)
            return nullptr;
        if (r < ARCHIVE_WARN) {
            err << "weldunzip: cannot read " << packet << ": " << archive_error(a) << "\n";
            result = 1;
            return nullptr;
        }
        return e;
    }
}

std::string directory_with_slash(dos::Env& env, const std::string& dir) {
    std::string d = dos::without_slash(dir);
    if (!env.is_directory(d))
        return {};
    std::string real = env.resolve_case(d).value_or(d);
    return dos::with_slash(real);
}

}  // namespace

bool limits_from_environment(dos::Env& env, ExtractLimits& limits, std::string& error) {
    struct Setting {
        const char* name;
        long long* value;
    } settings[] = {{"WELDUNZIP_MAX_BYTES", &limits.max_bytes},
                    {"WELDUNZIP_MAX_RATIO", &limits.max_ratio},
                    {"WELDUNZIP_MAX_ENTRIES", &limits.max_entries}};
    for (const auto& s : settings) {
        auto text = env.get_env(s.name);
        if (!text)
            continue;
        long long v = 0;
        bool ok =
            !text->empty() && text->size() <= 18 &&
            std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
        if (ok)
            v = std::stoll(*text);
        if (!ok || v <= 0) {
            error = std::string(s.name) + " must be a whole number above 0, not \"" +
                    printable_name(*text) + "\"";
            return false;
        }
        *s.value = v;
    }
    return true;
}

int extract_archive(dos::Env& env, const std::string& packet, const std::string& dir,
                    const std::vector<std::string>& names, std::ostream& out, std::ostream& err,
                    const ExtractLimits& limits) {
    std::string target_dir = dir.empty() ? "./" : directory_with_slash(env, dir);
    if (target_dir.empty()) {
        err << "weldunzip: " << dir << " is not a directory\n";
        return 1;
    }
    std::string why;
    TargetDir target;
    if (!target.open(target_dir, why)) {
        err << "weldunzip: " << why << "\n";
        return 1;
    }
    archive* a = open_archive_reader(env, packet, why);
    if (!a) {
        err << "weldunzip: " << why << "\n";
        return 1;
    }
    int result = 0;
    std::vector<bool> matched(names.size(), false);
    // Bare names written by this run, ASCII-folded, with their spelling.
    std::unordered_map<std::string, std::string> extracted;
    Budget budget{limits};
    long long entries = 0;
    while (archive_entry* e = next_entry(a, packet, err, result)) {
        if (++entries > limits.max_entries) {
            err << "weldunzip: " << packet << " holds more than " << limits.max_entries
                << " entries (the limit, WELDUNZIP_MAX_ENTRIES): extraction stopped\n";
            result = 1;
            break;
        }
        std::string name = entry_name(e);
        if (archive_entry_filetype(e) == AE_IFDIR && !archive_entry_hardlink(e))
            continue;  // entries are stored under their bare names
        std::string bare;
        std::string refusal = check_entry_name(name, bare);
        if (refusal.empty())
            refusal = refused_kind(e);
        if (!refusal.empty()) {
            err << "weldunzip: warning: skipped " << printable_name(name) << " (" << refusal
                << ")\n";
            continue;
        }
        if (!wanted(bare, names))
            continue;
        for (std::size_t i = 0; i < names.size(); ++i)
            matched[i] = matched[i] || dos::wildcard_match(names[i], bare);
        auto [first, fresh] = extracted.try_emplace(dos::fold_case(bare), bare);
        if (!fresh) {
            err << "weldunzip: cannot extract " << name << ": " << first->second
                << " came out of this archive already (names are case-blind)\n";
            result = 1;
            continue;
        }
        if (!target.write(a, e, target.spelling(bare), budget, why)) {
            err << "weldunzip: cannot extract " << name << ": " << why << "\n";
            result = 1;
            if (budget.exceeded) {
                err << "weldunzip: extraction stopped\n";
                break;
            }
            continue;
        }
        out << "  extracting: " << bare << "\n";
    }
    close_archive_reader(a);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!matched[i])
            err << "weldunzip: warning: no entry matches " << names[i] << "\n";
    }
    return result;
}

int list_archive(dos::Env& env, const std::string& packet, std::ostream& out, std::ostream& err) {
    std::string why;
    archive* a = open_archive_reader(env, packet, why);
    if (!a) {
        err << "weldunzip: " << why << "\n";
        return 1;
    }
    out << "   Length  Date     Time   Name\n"
        << "---------  -------- -----  ----\n";
    long long total = 0;
    long count = 0;
    int result = 0;
    while (archive_entry* e = next_entry(a, packet, err, result)) {
        long long size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
        std::time_t t = archive_entry_mtime(e);
        std::tm tm{};
        localtime_r(&t, &tm);
        char line[64];
        std::snprintf(line, sizeof line, "%9lld  %02d-%02d-%02d %02d:%02d  ", size, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_year % 100, tm.tm_hour, tm.tm_min);
        out << line << printable_name(entry_name(e)) << "\n";
        total += size;
        ++count;
        archive_read_data_skip(a);
    }
    close_archive_reader(a);
    char line[64];
    std::snprintf(line, sizeof line, "%9lld                   %ld file%s", total, count,
                  count == 1 ? "" : "s");
    out << "---------                  -------\n" << line << "\n";
    return result;
}

}  // namespace weld
