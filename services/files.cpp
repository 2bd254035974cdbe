#include "services/files.h"

#include <cerrno>

#include <cstring>
#include <utility>
#include <vector>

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

int copy_file(dos::Env& env, const std::string& from, const std::string& to) {
    // A file copied onto itself (the same name in another case, say) would
    // be emptied by the create: there is nothing to do.
    if (env.same_file(from, to))
        return 1;
    int source = env.open_file(from, dos::Access::read);
    if (source < 0)
        fatal_file_error(from);
    int target = env.create_file(to);
    if (target < 0) {
        int err = errno;
        env.close_file(source);
        fatal_file_error(to, err);
    }
    std::vector<char> buffer(copy_buffer_size);
    for (;;) {
        long got = env.read_file(source, buffer.data(), buffer.size());
        if (got < 0) {
            env.close_file(target);
            env.close_file(source);
            fatal_file_error(from);
        }
        if (got == 0)
            break;
        if (env.write_file(target, buffer.data(), std::size_t(got)) != got) {
            int err = errno;
            env.close_file(target);
            env.close_file(source);
            fatal_file_error(to, err);
        }
    }
    env.close_file(source);
    if (!env.close_file(target))
        fatal_file_error(to, errno);
    // Stamped once the data is in, so writing cannot move the date again. A
    // stamp the system refuses leaves the copy whole, dated now.
    (void)env.copy_file_times(from, to);
    return 1;
}

void copy_files(dos::Env& env, const std::string& from, const std::string& to,
                const std::string& pattern) {
    std::vector<dos::FindEntry> found = env.find(join(from, pattern));
    if (found.empty())
        return;
    open_status_window(" Copying Files ");
    for (const dos::FindEntry& entry : found) {
        std::string source = join(from, entry.name);
        std::string target = join(to, entry.name);
        status_text("Copying " + source + std::string(33, ' '));
        status_text2("to " + target + std::string(38, ' '));
        copy_file(env, source, target);
    }
    close_status_window();
}

void delete_matching(dos::Env& env, const std::string& directory, const std::string& pattern) {
    for (const dos::FindEntry& entry : env.find(join(directory, pattern))) {
        std::string path = join(directory, entry.name);
        // A read-only file stays, as DOS leaves it (the find saw its mode).
        if (entry.writable)
            (void)env.delete_file(path);
    }
}

}  // namespace weld
