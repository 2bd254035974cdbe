// The Paths, Utilities and Options forms over the control record, each drawn
// on the kit handed in (the Paths form: the state's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/control_record.h"
#include "kit/kit.h"

namespace weld {

struct TuneState;

// The Paths form also offers to make a missing directory on the state's system.
void paths_form(TuneState& state);
void utilities_form(kit::Kit& k, CtlRecord& record);
void options_form(kit::Kit& k, CtlRecord& record);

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
int run_record_form(kit::Kit& k, const CtlRecord& record, const std::string& title, int field_col,
                    std::vector<FormLine>& lines, int first_tag);

}  // namespace weld
