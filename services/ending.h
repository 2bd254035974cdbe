// How a program ends, as a value: what the user is shown or told first and
// the exit code. The services below the programs hand one up instead of
// ending the process; only the programs' own ending (merge/ending.h,
// config/ending.h) carries it out and ends the process.
#pragma once

#include <string>

#include "formats/status.h"

namespace weld {

struct ProgramScreen;

class Ending {
  public:
    // The user's screen back, the end hook run, the windows gone.
    static Ending normal(int exit_code = 0);
    // The error window "[ An Error Has Occured ]" with the text and a key,
    // then as normal (an unattended run also writes the text on standard
    // error); before the windows start a plain line on standard output.
    // Exit code 1. The text is shown literally.
    static Ending error(std::string text);
    // A start-up failure before any window: its text on standard output (a
    // damaged file's also on standard error, where an unattended run's
    // caller sees it). Exit code 1.
    static Ending at_start(const Status& failure);
    // The user's screen back and the terminal left, then the text on
    // standard output (where it stays to be read). Exit code 1.
    static Ending after_screen(std::string text);
    // The kit cannot go on: its line on standard error, exit code 255.
    static Ending kit_failure(std::string line);
    // The program's copy is lost (the swapper has said so): exit code 255.
    static Ending program_lost();
    // Memory ran out: "Insufficient memory available!" on standard output,
    // exit code 1, and the process ends at once, running no exit handlers
    // (they could need memory themselves).
    static Ending out_of_memory();

    // Shows or writes what the ending says on the program's screen and gives
    // the terminal back; returns the exit code the process is to end with.
    int carry_out(ProgramScreen& screen) const;
    bool at_once() const { return way_ == Way::out_of_memory; }
    const std::string& text() const { return text_; }

  private:
    enum class Way { normal, error, at_start, after_screen, kit_failure, lost, out_of_memory };
    Ending(Way way, int exit_code, std::string text, bool also_on_stderr = false)
        : way_(way),
          exit_code_(exit_code),
          text_(std::move(text)),
          also_on_stderr_(also_on_stderr) {}

    Way way_;
    int exit_code_;
    std::string text_;
    bool also_on_stderr_;
};

// "Unable to access file: <path>", with " (<the system's reason>)" for the
// error number `err` of the call that failed when it is not 0.
std::string file_error_text(const std::string& path, int err = 0);
// "Unable to access directory: <path>".
std::string dir_error_text(const std::string& path);

}  // namespace weld
