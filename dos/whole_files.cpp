/*
 * Acts on files as whole directory entries (delete, rename, link, size, kind, times) and does not
 * read or write their contents. A path given in any case is turned by resolve_case into the name
 * on disk, and the system call then uses that name. Calls that add or remove a name report it
 * through the note_ functions after the system has accepted the change, so that the kept listing
 * follows the disk. A failure comes back as false or an empty optional.
 */
#include "dos/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "dos/names.h"

namespace dos {

FileStamp stamp_from_time(std::time_t t) {
    struct tm tmv {};
    localtime_r(&t, &tmv);
    FileStamp s;
    int year = tmv.tm_year + 1900 - 1980;
    // Only the year is clamped, month and day stay: 1979-12-31 becomes 1980-12-31. The year has
    // seven bits, so an unclamped 128 would be shifted out of the 16-bit date.
    if (year < 0)
        year = 0;
    if (year > 127)
        year = 127;
    // 15 March 2024 gives 44<<9 | 3<<5 | 15 = 22639; tm_mon counts from 0, hence the +1.
    s.date = std::uint16_t(year << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
    // Seconds are halved to fit five bits, so 30 and 31 give the same stamp.
    s.time = std::uint16_t(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
    return s;
}

bool PosixEnv::delete_file(const std::string& path) {
    // One lstat answers for a name as spelled; a link is a directory when
    // what it names is one.
    struct stat st {};
    std::optional<std::string> real;
    if (lstat(path.c_str(), &st) == 0) {
        // A link whose target is missing fails the stat and is not taken for a directory; the
        // unlink below then removes the link itself.
        if (S_ISDIR(st.st_mode) ||
            (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
            return false;
        real = path;
    } else {
        real = resolve_case(path);
        if (!real || is_directory(*real))
            return false;
    }
    if (::unlink(real->c_str()) != 0)
        return false;
    note_removed(*real);
    return true;
}

void PosixEnv::delete_listed(const std::string& directory, const std::vector<std::string>& names,
                             const std::function<void(const std::string& path)>& refused) {
    // The find has just seen each name as a regular file spelled as on disk:
    // it is unlinked at once, and the kept listing follows once for them all.
    // A name the system refuses goes through delete_file, which says why.
    // Each name is unlinked in the directory held open, not by its whole
    // path again.
    const int dir = names.empty() ? -1
                                  : ::open(directory.empty() ? "." : directory.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> removed;
    removed.reserve(names.size());
    for (const std::string& name : names) {
        // The directory is put before the name as it is, so it must be empty or end with "/".
        const std::string path = directory + name;
        // When the directory could not be opened, the whole path is unlinked instead. Names
        // removed by delete_file stay out of the list, since it notes them itself.
        if ((dir >= 0 ? ::unlinkat(dir, name.c_str(), 0) : ::unlink(path.c_str())) == 0)
            removed.push_back(name);
        else if (!delete_file(path))
            refused(path);
    }
    if (dir >= 0)
        ::close(dir);
    note_removed_from(directory, removed);
}

bool PosixEnv::rename_file(const std::string& from, const std::string& to) {
    auto real = resolve_case(from);
    if (!real)
        return false;
    std::string target = creation_path(to);
    if (::rename(real->c_str(), target.c_str()) != 0)
        return false;
    // Removal is noted before creation: if both names are the same, the name must end up noted as
    // present.
    note_removed(*real);
    note_created(target);
    return true;
}

bool PosixEnv::link_file(const std::string& from, const std::string& to) {
    auto real = resolve_case(from);
    if (!real)
        return false;
    // The new name is taken as spelled, and link fails when it exists, where rename would replace
    // it.
    if (::link(real->c_str(), to.c_str()) != 0)
        return false;
    note_created(to);
    return true;
}

std::optional<long long> PosixEnv::file_size(const std::string& path) {
    struct stat st {};
    // A name that is there as spelled is the one the look-up would find.
    if (stat(path.c_str(), &st) == 0) {
        // A directory found under the exact spelling ends the search; no other case is tried.
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        return (long long)st.st_size;
    }
    auto real = resolve_case(path);
    if (!real)
        return std::nullopt;
    if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return (long long)st.st_size;
}

bool PosixEnv::is_regular_file(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    // lstat does not follow links, so a link to a regular file gives false here, while file_size
    // gives its target's size.
    return real && lstat(real->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixEnv::is_directory(const std::string& path) {
    std::string p = without_slash(path);
    auto real = resolve_case(p);
    struct stat st {};
    return real && stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixEnv::exists(const std::string& path) {
    return resolve_case(path).has_value();
}

bool PosixEnv::is_writable(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    // Only the owner's write bit counts, whoever runs the program.
    return real && stat(real->c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
}

bool PosixEnv::same_file(const std::string& a, const std::string& b) {
    auto ra = resolve_case(a);
    auto rb = resolve_case(b);
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within a device, so both must agree. Hard links to one file
    // count as the same, as do a link and its target.
    return ra && rb && stat(ra->c_str(), &sa) == 0 && stat(rb->c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<FileStamp> PosixEnv::file_stamp(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0)
        return std::nullopt;
    return stamp_from_time(st.st_mtime);
}

std::optional<FileIdentity> PosixEnv::file_identity(const std::string& path) {
    auto real = resolve_case(path);
    struct stat st {};
    if (!real || stat(real->c_str(), &st) != 0)
        return std::nullopt;
    FileIdentity id;
    id.device = std::uint64_t(st.st_dev);
    id.inode = std::uint64_t(st.st_ino);
    id.size = (long long)st.st_size;
    id.mtime_seconds = (long long)st.st_mtim.tv_sec;
    id.mtime_nanoseconds = long(st.st_mtim.tv_nsec);
    return id;
}

bool PosixEnv::copy_file_times(const std::string& from, const std::string& to) {
    auto a = resolve_case(from);
    auto b = resolve_case(to);
    struct stat st {};
    if (!a || !b || stat(a->c_str(), &st) != 0)
        return false;
    // utimensat wants the access time first, then the modification time.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, b->c_str(), times, 0) == 0;
}

}  // namespace dos
