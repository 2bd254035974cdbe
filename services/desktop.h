// The desktop behind every window, and the title screen both programs show
// at start.
#pragma once

#include <string>

namespace kit {
class Kit;
}

namespace weld {

// Fills the whole screen with the dark-shade character in attribute 0x78.
void paint_desktop(kit::Kit& k);
// Shows the title screen with the program's name for 35 clock ticks, then
// gives back what it covered.
void show_title_screen(kit::Kit& k, const std::string& name);

}  // namespace weld
