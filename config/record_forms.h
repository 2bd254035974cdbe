// The Paths, Utilities and Options forms over the control record.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace weld {

void paths_form();
void utilities_form();
void options_form();

// One prompt and its field in the shared six-row form window.
struct FormLine {
    std::string prompt;
    std::string* value;  // edited in place
    std::string format;  // one format character per field character
    int mode;
    int tag;  // also the help category
    // Told when a character is typed past the end of the full field (which
    // refuses it); empty: the field takes the last character typed there.
    std::function<void()> when_full = {};
};

// Opens the centred form window titled `title`, writes the prompts at column
// 1 and the fields at `field_col`, runs the form from `first_tag` and closes
// the window. Returns the kit status when the form ended (1: Esc).
int run_record_form(const std::string& title, int field_col, std::vector<FormLine>& lines,
                    int first_tag);

}  // namespace weld
