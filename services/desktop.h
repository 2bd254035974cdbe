// The desktop behind every window, and the title screen both programs show
// at start.
#pragma once

#include <string>

namespace weld {

// Fills the whole screen with the dark-shade character in attribute 0x78.
void paint_desktop();
// Shows the title screen with the program's name for 35 clock ticks, then
// gives back what it covered.
void show_title_screen(const std::string& name);

}  // namespace weld
