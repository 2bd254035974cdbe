#include "services/files.h"

#include <cerrno>

#include <cstring>
#include <utility>
#include <vector>

#include "dos/file.h"
#include "services/windows.h"

namespace weld {

namespace {

constexpr std::size_t copy_buffer_size = 2048;

}  // namespace

void trim_blank_field(char* field, std::size_t width) {
    std::size_t length = 0;
    while (length < width && field[length] != '\0')
        ++length;
    std::size_t end = length;
    while (end > 0 && field[end - 1] == ' ')
        --end;
    if (end < width)
        field[end] = '\0';
}

void trim_blank_field(std::string& field) {
    auto end = field.find_last_not_of(' ');
    field.erase(end == std::string::npos ? 0 : end + 1);
}

namespace {

// The failure of a copy: which file, and the system's reason.
Status copy_failure(Failure kind, const std::string& from, const std::string& to, int err) {
    return Status::failure(kind,
                           "Unable to copy " + from + " to " + to + ": " + std::strerror(err) + ".",
                           kind == Failure::read || kind == Failure::open ? from : to, err);
}

}  // namespace

Status copy_file(dos::Env& env, const std::string& from, const std::string& to) {
    // A file copied onto itself (the same name in another case, say) would
    // be emptied by the create: there is nothing to do.
    if (env.same_file(from, to))
        return {};
    dos::File source = env.open(from, dos::Access::read);
    if (!source)
        return copy_failure(Failure::open, from, to, source.error());
    dos::File target = env.create(to);
    if (!target)
        return copy_failure(Failure::write, from, to, target.error());
    // What was begun goes again when the copy fails: no half a file under the name.
    auto failed = [&](Failure kind, int err) {
        (void)target.close();
        (void)env.delete_file(to);
        return copy_failure(kind, from, to, err);
    };
    std::vector<char> buffer(copy_buffer_size);
    for (;;) {
        dos::IoCount got = source.read(buffer.data(), buffer.size());
        if (!got.ok())
            return failed(Failure::read, got.error);
        if (got.value == 0)
            break;
        if (dos::IoStatus put = target.write(buffer.data(), std::size_t(got.value)); !put.ok())
            return failed(Failure::write, put.error());
    }
    if (dos::IoStatus closed = target.close(); !closed.ok()) {
        (void)env.delete_file(to);
        return copy_failure(Failure::write, from, to, closed.error());
    }
    // Stamped once the data is in, so writing cannot move the date again. A
    // stamp the system refuses leaves the copy whole, dated now.
    (void)env.copy_file_times(from, to);
    return {};
}

Status copy_files(kit::Kit& k, dos::Env& env, const std::string& from, const std::string& to,
                  const std::string& pattern) {
    int error = 0;
    std::vector<dos::FindEntry> found = env.find(join(from, pattern), false, &error);
    if (error != 0)
        return listing_failure(from, error);
    if (found.empty())
        return {};
    open_status_window(k, " Copying Files ");
    Status copied;
    for (const dos::FindEntry& entry : found) {
        std::string source = join(from, entry.name);
        std::string target = join(to, entry.name);
        status_text(k, "Copying " + source + std::string(33, ' '));
        status_text2(k, "to " + target + std::string(38, ' '));
        copied = copy_file(env, source, target);
        if (!copied.ok())
            break;
    }
    close_status_window(k);
    return copied;
}

Status delete_matching(dos::Env& env, const std::string& directory, const std::string& pattern) {
    int error = 0;
    std::vector<dos::FindEntry> found = env.find(join(directory, pattern), false, &error);
    if (error != 0)
        return listing_failure(directory, error);
    // A read-only file stays, as DOS leaves it (the find saw its mode).
    std::vector<std::string> names;
    names.reserve(found.size());
    for (const dos::FindEntry& entry : found)
        if (entry.writable)
            names.push_back(entry.name);
    Status deleted;
    env.delete_listed(with_slash(directory), names, [&](const std::string& path) {
        const int err = errno;
        if (deleted.ok())
            deleted = Status::failure(Failure::write,
                                      "Unable to delete " + path + ": " + std::strerror(err) + ".",
                                      path, err);
    });
    return deleted;
}

}  // namespace weld
