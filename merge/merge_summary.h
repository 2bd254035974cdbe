// What a merge did, per conference: the messages the destination had, what
// each source brought, what was kept and why the others were dropped. Shown
// in a window after an interactive merge, printed after an agenda run on a
// terminal.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/merge_engine.h"

namespace kit {
class Kit;
}

namespace weld {

// The table as text lines: a heading, one line per conference in number
// order, and the totals. `sources` is the number of source packets (one
// column each).
std::vector<std::string> summary_lines(const std::map<int, ConferenceTally>& tallies,
                                       std::size_t sources);

// The table in a window ("[ Merge Summary ]") that scrolls with the arrows,
// PgUp, PgDn, Home and End; any other key closes it; F1 explains the columns.
// `note`, when not empty, is shown under the totals (where the old packet is
// kept).
void show_summary_window(kit::Kit& k, const std::vector<std::string>& lines,
                         const std::string& note = "");

}  // namespace weld
