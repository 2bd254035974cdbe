// Message windows, questions, the status window, the fatal error window and
// start and end of the windowed screen, shared by both programs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "services/ending.h"

namespace dos {
class Env;
}

namespace weld {

// Also hands the text of every fatal error to `listener` before it is shown
// (an unattended run writes it to its log); empty: nobody.
void set_fatal_error_listener(std::function<void(const std::string&)> listener);

// Runs `hook` once when the program's windows close, after the user's screen
// is back and the terminal left (what it prints is seen on the user's
// terminal); empty: nothing.
void at_program_end(std::function<void()> hook);

// What Ending::error shows: the text to the listener; before the windows
// start a plain line on standard output; else the error window with
// "Press any key to exit. " and a key, the user's screen restored (an
// unattended run, which nobody watches, also writes the text on standard
// error), the end hook run and the windows closed. Returns: the program
// ends.
void show_fatal_error(const std::string& text);
// What Ending::normal does: the user's screen restored from WELDDOSX.SCN
// and the file deleted, the end hook run, the windows closed.
void close_windows();

// Error window with the text and "Press any key to continue. "; returns after
// a key or a mouse button.
void message_box(kit::Kit& k, const std::string& text);

// Asks a yes/no question. `prompt` is the question followed by
// " \033A%cY\b" already filled with select_char_color; its placeholder
// letter (second-last byte) is replaced in place by the default letter.
// Returns 'Y', 'N', or 0 for Esc.
char ask_yes_no(kit::Kit& k, std::string& prompt, char default_answer, int help_category);
// Builds such a prompt from a plain question ("Is this correct?") in the
// kit's look.
std::string make_question(kit::Kit& k, const std::string& question);

// The status window for long operations.
void open_status_window(kit::Kit& k, const std::string& title);
void status_text(kit::Kit& k, const std::string& text);   // row 0, column 1
void status_text2(kit::Kit& k, const std::string& text);  // row 1, column 1
// Whether status text written now would be shown at once; text written
// between two such moments is never seen, so callers may leave it out as
// long as they write their last text before the window closes.
bool status_due(kit::Kit& k);
void close_status_window(kit::Kit& k);

// Who starts the windows: the program's name, which begins the kit's fatal
// line, and whether work that needs no screen (an agenda) runs headless on
// a terminal that cannot be used instead of ending.
struct WindowsStart {
    std::string program = "weld";
    bool headless_when_unusable = false;
    // The terminal's back end (the programs hand in kit::make_terminal_backend);
    // without one the kit is headless even on a terminal.
    kit::TerminalMaker terminal = nullptr;
    // The program's ending, which a failure of the kit after the start is
    // handed to (Ending::kit_failure); it does not return. Without one the
    // kit throws its failure.
    void (*end)(const Ending&) = nullptr;
};

// Starts the program's kit on the Env, unless a kit is there already (a
// test's): on the terminal when there is one. Saves the user's screen to
// WELDDOSX.SCN, hides the cursor, defines help from the file (empty: no help
// file). The program's kit goes when its windows close. Returns how the
// program must end instead of going on: Ending::kit_failure with the kit's
// line when the terminal cannot be used, Ending::error when the heap check
// fails.
[[nodiscard]] std::optional<Ending> start_windows(dos::Env& env, const std::string& help_file,
                                                  const WindowsStart& how = {});
// Restores the screen from WELDDOSX.SCN and deletes it (for exits with other
// codes that must leave the terminal as it was).
void restore_start_screen();

// ---- on the current kit, going: each is the form above on kit::current() (a
// headless kit of its own when none is there) ----
void message_box(const std::string& text);
char ask_yes_no(std::string& prompt, char default_answer, int help_category);
std::string make_question(const std::string& question);
void open_status_window(const std::string& title);
void status_text(const std::string& text);
void status_text2(const std::string& text);
bool status_due();
void close_status_window();

}  // namespace weld
