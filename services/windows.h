// Message windows, questions, the status window, the fatal error window and
// start and end of the windowed screen, shared by both programs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "services/ending.h"

namespace dos {
class Env;
}

namespace weld {

class HeapGuard;

// The program's screen: the kit its windows are drawn on (the one
// start_windows made, or a test's handed in before the start), the user's
// screen as it was before the program started, who hears of a fatal error
// and what runs at the end. Each program's main holds one and hands it to
// what carries out an Ending.
struct ProgramScreen {
    ProgramScreen() = default;
    ProgramScreen(const ProgramScreen&) = delete;
    ProgramScreen& operator=(const ProgramScreen&) = delete;

    // The kit drawn on: nullptr before the start and once the windows close.
    kit::Kit* kit = nullptr;
    // The kit start_windows made; none when it was handed one.
    std::unique_ptr<kit::Kit> own_kit;
    // Where the user's screen was saved at the start; empty when it is back.
    std::string start_screen_path;
    // Handed the text of every fatal error before it is shown (an unattended
    // run writes it to its log); empty: nobody.
    std::function<void(const std::string&)> fatal_listener;
    // Runs once when the windows close, after the user's screen is back and
    // the terminal left (what it prints is seen on the user's terminal);
    // empty: nothing.
    std::function<void()> end_hook;
    // The heap check's guard block, which the program's main owns and
    // prepares; the start of the windows checks it around the help
    // definition. nullptr: no check.
    const HeapGuard* heap_guard = nullptr;
};

// What Ending::error shows: the text to the listener; before the windows
// start a plain line on standard output; else the error window with
// "Press any key to exit. " and a key, the user's screen restored (an
// unattended run, which nobody watches, also writes the text on standard
// error), the end hook run and the windows closed. Returns: the program
// ends.
void show_fatal_error(ProgramScreen& screen, const std::string& text);
// What Ending::normal does: the user's screen restored from WELDDOSX.SCN
// and the file deleted, the end hook run, the windows closed.
void close_windows(ProgramScreen& screen);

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
    std::function<void(const Ending&)> end;
};

// Starts the windows of the program's screen on the Env: on the screen's kit
// when it has one (a test's), else on a kit made for it, on the terminal
// when there is one. Saves the user's screen to WELDDOSX.SCN, hides the
// cursor, defines help from the file (empty: no help file). A kit made here
// goes when the windows close. Returns how the program must end instead of
// going on: Ending::kit_failure with the kit's line when the terminal cannot
// be used, Ending::error when the heap check fails.
[[nodiscard]] std::optional<Ending> start_windows(ProgramScreen& screen, dos::Env& env,
                                                  const std::string& help_file,
                                                  const WindowsStart& how = {});
// Restores the screen from WELDDOSX.SCN and deletes it (for exits with other
// codes that must leave the terminal as it was).
void restore_start_screen(ProgramScreen& screen);

}  // namespace weld
