// Weldtune's use of the kit's pickers, lists and forms, kept in one place,
// each drawn on the kit handed in, in the colours and lines of the control
// record handed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/control_record.h"
#include "kit/kit.h"

namespace weld {

// Runs the menu just built (`build_failed`: nonzero when a step of building it
// failed). A failure of the kit ends the program; the chosen tag, or -1 on Esc.
int run_built_menu(kit::Kit& k, int build_failed);

// The file picker on a pattern, placed as every file choice of both programs.
// The full path chosen, or nothing on Esc.
std::optional<std::string> pick_file(kit::Kit& k, const CtlRecord& record,
                                     const std::string& pattern);

// "[ BBS Configuration File ]": the path in `buffer` is proposed first, a
// path ending in "/" is browsed; an empty one is the BBS ID's file in the
// configuration path. False when the user cancelled.
bool choose_cfg_file(kit::Kit& k, const CtlRecord& record, std::string& buffer, int help_category,
                     const std::string& bbs_id);

// The conference list window (rows 3 to 24, columns 4 to 76). `opened` runs
// when the window is open, `moved` whenever the highlighted entry may have
// changed. The chosen index, or -1 on Esc.
int pick_conference(kit::Kit& k, const CtlRecord& record, const std::vector<std::string>& items,
                    int index, const std::function<void()>& opened,
                    const std::function<void(int)>& moved);

// The two-field form of the conference editor ("Maximum Messages:" and
// "Maximum Age in Days:", four digits each), tags first_tag and first_tag + 1.
// Returns the kit status when the form ended (1: Esc).
int run_limits_form(kit::Kit& k, const CtlRecord& record, const std::string& title,
                    std::string& messages, std::string& days, int first_tag);

}  // namespace weld
