#include "tests/support/power_cut_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/names.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// errno as the wrapped call left it, whatever the bookkeeping after it does.
class KeepErrno {
  public:
    KeepErrno() : saved_(errno) {}
    ~KeepErrno() { errno = saved_; }

  private:
    int saved_;
};

}  // namespace

PowerCutEnv::PowerCutEnv(const std::string& root, const std::string& images, dos::Env& target)
    : EnvWrapper(target), root_(fs::path(root).lexically_normal().string()), images_(images) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    dirs_.insert("");
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && !it->is_symlink())
            dirs_.insert(it->path().lexically_relative(root_).string());
    }
    for (const std::string& dir : dirs_) {
        durable_names_[dir] = listing(dir);
        for (const auto& [name, inode] : durable_names_[dir]) {
            hold(joined(root_, joined(dir, name)), false);
            data_[inode] = contents_of(joined(root_, joined(dir, name)));
        }
    }
}

PowerCutEnv::~PowerCutEnv() {
    for (const auto& [inode, fd] : held_)
        ::close(fd);
}

bool PowerCutEnv::inside(const std::string& path, std::string& rel) {
    std::string abs =
        !path.empty() && path[0] == '/' ? path : target().current_directory() + "/" + path;
    abs = fs::path(abs).lexically_normal().string();
    while (abs.size() > 1 && abs.back() == '/')
        abs.pop_back();
    if (abs == root_) {
        rel.clear();
        return true;
    }
    if (abs.compare(0, root_.size() + 1, root_ + "/") != 0)
        return false;
    rel = abs.substr(root_.size() + 1);
    return true;
}

std::string PowerCutEnv::real_path(const std::string& path) {
    return target().resolve_case(path).value_or(path);
}

PowerCutEnv::Names PowerCutEnv::listing(const std::string& rel) const {
    Names names;
    std::string dir = joined(root_, rel);
    DIR* d = opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent* e = readdir(d)) {
        struct stat st {};
        if (lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names[e->d_name] = st.st_ino;
    }
    closedir(d);
    return names;
}

void PowerCutEnv::hold(const std::string& path, bool is_new) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || held_.count(st.st_ino))
        return;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    held_[st.st_ino] = fd;
    if (is_new)
        data_.erase(st.st_ino);
}

void PowerCutEnv::hold_all() {
    KeepErrno keep;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file() && !it->is_symlink())
            hold(it->path().string(), true);
    }
}

void PowerCutEnv::synced_data(const std::string& path) {
    KeepErrno keep;
    std::string rel;
    std::string real = real_path(path);
    struct stat st {};
    if (!inside(real, rel) || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    hold(real, true);
    data_[st.st_ino] = contents_of(real);
}

void PowerCutEnv::synced_names(const std::string& dir) {
    KeepErrno keep;
    std::string rel;
    if (inside(dir, rel) && dirs_.count(rel))
        durable_names_[rel] = listing(rel);
}

void PowerCutEnv::cut() {
    KeepErrno keep;
    std::string image = images_ + "/" + std::to_string(++cuts_);
    fs::create_directories(image);
    for (const std::string& dir : dirs_) {
        fs::create_directories(joined(image, dir));
        for (const auto& [name, inode] : durable_names_[dir]) {
            auto it = data_.find(inode);
            std::ofstream(joined(image, joined(dir, name)), std::ios::binary)
                << (it == data_.end() ? std::string() : it->second);
        }
    }
}

int PowerCutEnv::create_file(const std::string& path, int mode) {
    hold_all();
    int h = EnvWrapper::create_file(path, mode);
    if (h >= 0) {
        handles_[h] = real_path(path);
        hold(handles_[h], true);
    }
    return h;
}

int PowerCutEnv::create_exact(const std::string& path, int mode) {
    hold_all();
    int h = EnvWrapper::create_exact(path, mode);
    if (h >= 0) {
        handles_[h] = path;
        hold(path, true);
    }
    return h;
}

int PowerCutEnv::open_file(const std::string& path, dos::Access access) {
    int h = EnvWrapper::open_file(path, access);
    if (h >= 0)
        handles_[h] = real_path(path);
    return h;
}

int PowerCutEnv::open_exact(const std::string& path, dos::Access access) {
    int h = EnvWrapper::open_exact(path, access);
    if (h >= 0)
        handles_[h] = path;
    return h;
}

int PowerCutEnv::open_in_place(const std::string& path, long long& size, int mode) {
    int h = EnvWrapper::open_in_place(path, size, mode);
    if (h >= 0)
        handles_[h] = path;
    return h;
}

bool PowerCutEnv::close_file(int handle) {
    handles_.erase(handle);
    return EnvWrapper::close_file(handle);
}

bool PowerCutEnv::sync_handle(int handle) {
    bool ok = EnvWrapper::sync_handle(handle);
    if (ok && handles_.count(handle)) {
        synced_data(handles_[handle]);
        cut();
    }
    return ok;
}

bool PowerCutEnv::sync_file(const std::string& path) {
    bool ok = EnvWrapper::sync_file(path);
    if (ok) {
        synced_data(path);
        cut();
    }
    return ok;
}

bool PowerCutEnv::sync_directory(const std::string& dir) {
    bool ok = EnvWrapper::sync_directory(dir);
    if (ok) {
        synced_names(dir);
        cut();
    }
    return ok;
}

bool PowerCutEnv::delete_file(const std::string& path) {
    hold_all();
    return EnvWrapper::delete_file(path);
}

bool PowerCutEnv::rename_file(const std::string& from, const std::string& to) {
    hold_all();
    std::string real = real_path(from);
    bool ok = EnvWrapper::rename_file(from, to);
    if (ok) {
        for (auto& [handle, path] : handles_)
            if (path == real)
                path = real_path(to);
    }
    return ok;
}

bool PowerCutEnv::replace_file(const std::string& temp, const std::string& target_path) {
    hold_all();
    struct stat before {};
    bool known = stat(real_path(temp).c_str(), &before) == 0;
    bool ok = EnvWrapper::replace_file(temp, target_path);
    // The sync of the new file comes before its rename; the rename went
    // through when the name now holds that file.
    struct stat after {};
    std::string real = real_path(target_path);
    if (known && stat(real.c_str(), &after) == 0 && after.st_ino == before.st_ino) {
        synced_data(real);
        cut();
        if (ok) {
            synced_names(dos::dir_part(real));
            cut();
        }
    }
    return ok;
}

bool PowerCutEnv::write_replacing(const std::string& path, const void* data, std::size_t n,
                                  int new_mode) {
    hold_all();
    bool ok = EnvWrapper::write_replacing(path, data, n, new_mode);
    if (ok) {
        // Written beside the old file and synced under a name no one syncs
        // the directory with; renamed over it; the directory synced.
        std::string real = real_path(path);
        hold(real, true);
        synced_data(real);
        cut();
        synced_names(dos::dir_part(real));
        cut();
    }
    return ok;
}

int PowerCutEnv::remove_replacing_leftovers(const std::string& path) {
    hold_all();
    return EnvWrapper::remove_replacing_leftovers(path);
}

bool PowerCutEnv::make_directory(const std::string& path, int mode) {
    bool ok = EnvWrapper::make_directory(path, mode);
    std::string rel;
    if (ok && inside(path, rel))
        dirs_.insert(rel);
    return ok;
}

bool PowerCutEnv::remove_directory(const std::string& path) {
    bool ok = EnvWrapper::remove_directory(path);
    std::string rel;
    if (ok && inside(path, rel)) {
        dirs_.erase(rel);
        durable_names_.erase(rel);
    }
    return ok;
}

int PowerCutEnv::run_child(const std::string& program, const std::vector<std::string>& args,
                           const std::string& output) {
    hold_all();
    int result = EnvWrapper::run_child(program, args, output);
    hold_all();
    return result;
}

}  // namespace testsupport
