/*
 * Builds a program's ending as a value and later carries it out. Each factory fixes the way, the
 * exit code and the text together; carry_out() switches on the way, gives the screen back or
 * writes the text, and returns the exit code without ending the process itself. The two functions
 * at the end only word messages for files and directories.
 */
#include "services/ending.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kit/kit.h"
#include "services/windows.h"

namespace weld {

namespace {

// Compares device and inode, so two descriptors match however each was opened. When fstat fails
// they count as different: the text may then show twice, but is not lost.
bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Flushed at once, because an ending that runs no exit handlers would leave the text in the
// stream's buffer.
void write_on(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

}  // namespace

Ending Ending::normal(int exit_code) {
    return {Way::normal, exit_code, {}};
}

Ending Ending::error(std::string text) {
    return {Way::error, 1, std::move(text)};
}

Ending Ending::at_start(const Status& failure) {
    // A damaged file is told on standard error as well, unless that is
    // where standard output goes (a terminal): once is enough there.
    return {Way::at_start, 1, failure.text(), failure.kind() == Failure::damaged};
}

Ending Ending::after_screen(std::string text) {
    return {Way::after_screen, 1, std::move(text)};
}

Ending Ending::kit_failure(std::string line) {
    return {Way::kit_failure, 255, std::move(line)};
}

Ending Ending::program_lost() {
    return {Way::lost, 255, {}};
}

Ending Ending::out_of_memory() {
    return {Way::out_of_memory, 1, "Insufficient memory available!\n"};
}

int Ending::carry_out(ProgramScreen& screen) const {
    switch (way_) {
        case Way::normal:
            close_windows(screen);
            break;
        case Way::error:
            show_fatal_error(screen, text_);
            break;
        case Way::at_start:
            write_on(stdout, text_);
            if (also_on_stderr_ && !same_file(STDOUT_FILENO, STDERR_FILENO))
                write_on(stderr, text_);
            break;
        case Way::after_screen:
            // The order matters: the kit's shutdown still flushes its cells, so the old screen
            // must be back in them first, and the text comes last so that no flush draws over it.
            restore_start_screen(screen);
            if (screen.kit)
                kit::shutdown(*screen.kit);
            write_on(stdout, text_);
            break;
        case Way::kit_failure:
            write_on(stderr, text_);
            break;
        case Way::lost:
            break;
        case Way::out_of_memory:
            write_on(stdout, text_);
            break;
    }
    return exit_code_;
}

std::string file_error_text(const std::string& path, int err) {
    std::string text = "Unable to access file: " + path;
    if (err != 0)
        text += std::string(" (") + std::strerror(err) + ")";
    return text;
}

std::string dir_error_text(const std::string& path) {
    return "Unable to access directory: " + path;
}

}  // namespace weld
