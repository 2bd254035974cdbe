// Message windows, questions, the status window, the fatal-error path and the
// start and end of the windowed screen, shared by both programs.
#pragma once

#include <functional>
#include <string>

#include "kit/kit.h"

namespace dos {
class Env;
}

namespace weld {

// Also hands the text of every fatal error to `listener` before the program
// ends (an unattended run writes it to its log); empty: nobody.
void set_fatal_error_listener(std::function<void(const std::string&)> listener);

// Runs `hook` once when the program ends through end_program or a fatal
// error, after the user's screen is back and the terminal left (what it
// prints is seen on the user's terminal); empty: nothing.
void at_program_end(std::function<void()> hook);

// Error window "[ An Error Has Occured ]" with the text, a key, the user's
// screen restored, exit code 1. The text is shown literally.
[[noreturn]] void fatal_error(const std::string& text);
// fatal_error("Unable to access file: <path>").
[[noreturn]] void fatal_file_error(const std::string& path);
// fatal_error("Unable to access file: <path> (<the system's reason>)") for
// the error number `err` of the call that failed.
[[noreturn]] void fatal_file_error(const std::string& path, int err);
// fatal_error("Unable to access directory: <path>").
[[noreturn]] void fatal_dir_error(const std::string& path);

// Error window with the text and "Press any key to continue. "; returns after
// a key or a mouse button.
void message_box(const std::string& text);

// Asks a yes/no question. `prompt` is the question followed by
// " \033A%cY\b" already filled with select_char_color; its placeholder
// letter (second-last byte) is replaced in place by the default letter.
// Returns 'Y', 'N', or 0 for Esc.
char ask_yes_no(std::string& prompt, char default_answer, int help_category);
// Builds such a prompt from a plain question ("Is this correct?").
std::string make_question(const std::string& question);

// The status window for long operations.
void open_status_window(const std::string& title);
void status_text(const std::string& text);   // row 0, column 1
void status_text2(const std::string& text);  // row 1, column 1
// Whether status text written now would be shown at once; text written
// between two such moments is never seen, so callers may leave it out as
// long as they write their last text before the window closes.
bool status_due();
void close_status_window();

// Who starts the windows: the program's name, which begins the kit's fatal
// line, and whether work that needs no screen (an agenda) runs headless on
// a terminal that cannot be used instead of ending.
struct WindowsStart {
    std::string program = "weld";
    bool headless_when_unusable = false;
    // The terminal's back end (the programs hand in kit::make_terminal_backend);
    // without one the kit is headless even on a terminal.
    kit::TerminalMaker terminal = nullptr;
};

// Starts the program's kit on the Env, unless a kit is there already (a
// test's): on the terminal when there is one, exit code 255 with the kit's
// line when it cannot be used, and so when the kit fails later. Saves the
// user's screen to WELDDOSX.SCN, hides the cursor, defines help from the
// file (empty: no help file). The program's kit goes when the program ends.
void start_windows(dos::Env& env, const std::string& help_file, const WindowsStart& how = {});
// Restores the screen from WELDDOSX.SCN, deletes it, ends with the exit code
// (0 for a normal end).
[[noreturn]] void end_program(int exit_code = 0);
// Restores the screen from WELDDOSX.SCN and deletes it (for exits with other
// codes that must leave the terminal as it was).
void restore_start_screen();

}  // namespace weld
