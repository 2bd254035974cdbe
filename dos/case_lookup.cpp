#include "dos/env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/listings.h"
#include "dos/names.h"

namespace dos {

namespace {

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
// leaves the stamp as it was. A listing read before its directory's stamp was
// one tick old is therefore not trusted to say a name is absent: such a miss
// reads the directory again, until the stamp is old enough or is one the
// program's own last change left. The tick is the file system's: two seconds
// on FAT, the kernel's clock tick where the stamps come from that clock, and
// the coarsest in use on a file system not known here.

using DirKey = Listings::DirKey;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

double seconds(const timespec& t) {
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The resolution of the directory stamps of the file system `where` is on.
double stamp_resolution(const std::string& where) {
    constexpr double kCoarsest = 2.5;  // FAT's two seconds, and some to spare
    struct statfs fs {};
    if (statfs(where.c_str(), &fs) != 0)
        return kCoarsest;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        {
            // Their stamps are the kernel's coarse clock, one tick at a time.
            timespec tick{};
            if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0)
                return kCoarsest;
            return std::max(seconds(tick), 0.001);
        }
        case 0x4d44:  // msdos, vfat
            return 2.0;
        default:
            return kCoarsest;
    }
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
// the read, so a change during it shows at the next look-up; `before` is the
// time just before that stat).
bool read_listing(Listings& listings, const std::string& dir, const struct stat& st,
                  const timespec& before, Listing& l) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    ++listings.reads;
    l.names.clear();
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            add_name(l, n);
    }
    closedir(d);
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    // Every change after the stat has a stamp of a later tick.
    l.trusted = same_time(st.st_mtim, l.own_mtime) ||
                seconds(before) - seconds(st.st_mtim) > stamp_resolution(dir);
    return true;
}

// The kept listing of `dir` ("" is the current directory), read when it is
// missing or stale, or when `fresh` asks for it. Null when the directory
// cannot be read.
Listing* listing_of(Listings& listings, const std::string& dir, bool fresh_read) {
    std::string where = dir.empty() ? "." : dir;
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    struct stat st {};
    if (stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    auto [it, fresh] = listings.kept.try_emplace(DirKey(st.st_dev, st.st_ino));
    Listing& l = it->second;
    bool stale =
        fresh || !same_time(l.mtime, st.st_mtim) || !same_time(l.ctime, st.st_ctim) || fresh_read;
    if (stale && !read_listing(listings, where, st, before, l)) {
        listings.kept.erase(it);
        return nullptr;
    }
    return &l;
}

// The program itself changed the directory `dir`: `edit` brings its kept
// listing, when there is one, up to date without reading the directory
// again, and the directory's stamps after the change become the listing's.
template <class Edit>
void follow_own_change(Listings& listings, const std::string& dir, Edit edit) {
    struct stat st {};
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0)
        return;
    auto it = listings.kept.find(DirKey(st.st_dev, st.st_ino));
    if (it == listings.kept.end())
        return;
    Listing& l = it->second;
    edit(l);
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    l.own_mtime = st.st_mtim;
}

// The program itself added or removed `path`.
void note_change(Listings& listings, const std::string& path, bool added) {
    std::string name = name_part(path);
    if (name.empty())
        return;
    follow_own_change(listings, dir_part(path), [&](Listing& l) {
        if (added)
            add_name(l, name);
        else
            drop_name(l, name);
    });
}

// The program itself removed `names` from `dir`: one look at the
// directory's stamps after them all.
void note_gone(Listings& listings, const std::string& dir, const std::vector<std::string>& names) {
    if (names.empty())
        return;
    follow_own_change(listings, dir, [&](Listing& l) {
        for (const std::string& name : names)
            drop_name(l, name);
    });
}

// The smallest spelling of `name` in the listing, or empty.
std::string spelling_in(const Listing& l, const std::string& name) {
    auto it = l.names.find(fold_case(name));
    return it == l.names.end() || it->second.empty() ? std::string() : it->second.front();
}

}  // namespace

// resolve_case, telling whether the name was there as spelled.
std::optional<std::string> PosixEnv::resolve(const std::string& path, bool& as_spelled) {
    struct stat st {};
    as_spelled = lstat(path.c_str(), &st) == 0;
    if (as_spelled)
        return path;
    std::string dir = dir_part(path);
    std::string name = name_part(path);
    if (name.empty())
        return std::nullopt;
    Listing* l = listing_of(*listings_, dir, false);
    if (!l)
        return std::nullopt;
    std::string best = spelling_in(*l, name);
    // A miss the listing cannot vouch for, or a kept name gone behind the
    // program's back within one tick of the stamp: read the directory again.
    if (best.empty() ? !l->trusted : lstat((dir + best).c_str(), &st) != 0) {
        l = listing_of(*listings_, dir, true);
        best = l ? spelling_in(*l, name) : std::string();
    }
    if (best.empty())
        return std::nullopt;
    return dir + best;
}

std::optional<std::string> PosixEnv::resolve_case(const std::string& path) {
    bool as_spelled = false;
    return resolve(path, as_spelled);
}

void PosixEnv::note_created(const std::string& path) {
    note_change(*listings_, path, true);
}

void PosixEnv::note_removed(const std::string& path) {
    note_change(*listings_, path, false);
}

void PosixEnv::note_removed_from(const std::string& directory,
                                 const std::vector<std::string>& names) {
    note_gone(*listings_, directory, names);
}

void PosixEnv::forget_listings() {
    listings_->kept.clear();
}

std::uint64_t PosixEnv::directory_reads() const {
    return listings_->reads;
}

std::string PosixEnv::creation_path(const std::string& path) {
    bool absent = false;
    return creation_path(path, absent);
}

std::string PosixEnv::creation_path(const std::string& path, bool& absent) {
    bool as_spelled = false;
    auto found = resolve(path, as_spelled);
    absent = !found;
    return found ? *found : path;
}

void PosixEnv::forget_listing(unsigned long long device, unsigned long long inode) {
    listings_->kept.erase(DirKey(dev_t(device), ino_t(inode)));
}

}  // namespace dos
