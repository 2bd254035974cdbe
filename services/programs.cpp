#include "services/programs.h"

#include <cstdio>

#include "services/dos/dos.h"
#include "services/files.h"
#include "services/kit/kit.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

namespace {

// Longest command accepted is one less; the most words a run keeps.
constexpr std::size_t command_limit = 130;
constexpr std::size_t word_limit = 19;

const char* const screen_save_file = "WELDSAVX.SCN";

// The run being prepared: its whole text and its words.
std::string run_text;
std::vector<std::string> run_words;

void release_run() {
    run_text.clear();
    run_words.clear();
}

void console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

std::string setting(const char* text) {
    return text ? text : "";
}

}  // namespace

int file_exists(const std::string& directory, const std::string& pattern) {
    return dos::find_first_file(with_slash(directory) + pattern) ? 1 : 0;
}

int build_argument_list(const std::string& command) {
    release_run();
    run_text = command;
    if (command.size() >= command_limit) {
        console("PKZ command line too long.\n");
        release_run();
        return 0;
    }
    // A word starts at the beginning (empty when the command starts with a
    // blank) and after every run of blanks that something follows.
    std::size_t pos = 0;
    for (;;) {
        if (run_words.size() == word_limit) {
            console("Too many PKZ parameters.\n");
            break;
        }
        std::size_t end = command.find(' ', pos);
        if (end == std::string::npos) {
            run_words.push_back(command.substr(pos));
            break;
        }
        run_words.push_back(command.substr(pos, end - pos));
        pos = command.find_first_not_of(' ', end);
        if (pos == std::string::npos)
            break;
    }
    return 1;
}

const std::string& program_command() {
    return run_text;
}

const std::vector<std::string>& program_arguments() {
    return run_words;
}

int run_program() {
    kit::help_push_current();
    kit::push_cursor(1, -1, -1, -1);
    kit::hide_mouse();
    // The save file is named once, so it is found again even when the child
    // leaves us in another directory.
    std::string save_path = dos::current_directory();
    if (save_path.empty() || save_path.back() != '/')
        save_path += '/';
    save_path += screen_save_file;
    kit::screen_file(1, save_path);
    kit::clear_screen(7);
    kit::flush();

    // Swapping the program's memory out has no counterpart here: with
    // "Swap during shell" on, the child runs just the same.
    int result = -1;
    kit::suspend();
    if (!run_words.empty())
        result = dos::run_child(run_words.front(), run_words);
    kit::resume();

    return_home();
    if (dos::exists(save_path)) {
        kit::screen_file(0, save_path);
        dos::delete_file(save_path);
    }
    release_run();
    kit::pop_cursor();
    kit::show_mouse();
    kit::help_pop();
    return result;
}

int run_dearchiver(const std::string& directory, const std::string& packet,
                   const std::string& extra) {
    std::string command =
        setting(service_settings().dearchive_utility) + " " + packet + " " + directory;
    if (!extra.empty())
        command += " " + extra;
    if (!build_argument_list(command))
        return -1;
    return run_program();
}

int run_archiver(const std::string& packet, const std::string& directory,
                 const std::string& pattern) {
    std::string command =
        setting(service_settings().archive_utility) + " " + packet + " " + directory + pattern;
    int result = build_argument_list(command) ? run_program() : -1;
    if (result != 0) {
        message_box(command);
        message_box("The archive utility failed.  Result: " + std::to_string(result));
    }
    return result;
}

void return_home() {
    const std::string& home = service_settings().start_dir;
    if (!home.empty())
        dos::change_directory(home);
}

}  // namespace weld
