#include "services/files.h"

#include <cerrno>

#include <cstring>
#include <utility>
#include <vector>

#include "services/dos/dos.h"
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

int copy_file(const std::string& from, const std::string& to) {
    // A file copied onto itself (the same name in another case, say) would
    // be emptied by the create: there is nothing to do.
    if (dos::same_file(from, to))
        return 1;
    int source = dos::open_file(from, dos::Access::read);
    if (source < 0)
        fatal_file_error(from);
    int target = dos::create_file(to);
    if (target < 0) {
        int err = errno;
        dos::close_file(source);
        fatal_file_error(to, err);
    }
    std::vector<char> buffer(copy_buffer_size);
    for (;;) {
        long got = dos::read_file(source, buffer.data(), buffer.size());
        if (got < 0) {
            dos::close_file(target);
            dos::close_file(source);
            fatal_file_error(from);
        }
        if (got == 0)
            break;
        if (dos::write_file(target, buffer.data(), std::size_t(got)) != got) {
            int err = errno;
            dos::close_file(target);
            dos::close_file(source);
            fatal_file_error(to, err);
        }
    }
    dos::close_file(source);
    if (!dos::close_file(target))
        fatal_file_error(to, errno);
    // Stamped once the data is in, so writing cannot move the date again.
    dos::copy_file_times(from, to);
    return 1;
}

void copy_files(const std::string& from, const std::string& to, const std::string& pattern) {
    dos::Finder finder;
    if (!finder.first(join(from, pattern)))
        return;
    open_status_window(" Copying Files ");
    do {
        const std::string& name = finder.entry().name;
        std::string source = join(from, name);
        std::string target = join(to, name);
        status_text("Copying " + source + std::string(33, ' '));
        status_text2("to " + target + std::string(38, ' '));
        copy_file(source, target);
    } while (finder.next());
    close_status_window();
}

void delete_matching(const std::string& directory, const std::string& pattern) {
    dos::Finder finder;
    for (bool more = finder.first(join(directory, pattern)); more; more = finder.next()) {
        std::string path = join(directory, finder.entry().name);
        if (dos::is_writable(path))
            dos::delete_file(path);
    }
}

}  // namespace weld
