// Pieces shared by the modal loops of the kit's widgets (pick lists, the
// colour picker, forms). Not for callers.
#pragma once

#include "kit/kit.h"

namespace kit::detail {

// Hides the cursor, runs the open callback and clears the status: the start
// of a widget's loop, once its window is open and drawn.
void begin_widget(Kit& k, const MenuCallback& open_callback);
// Whether a mouse event lies in the window's rectangle (border included).
bool inside_window(const Event& e, const WindowInfo& w);
// A right click that leaves like Esc: outside the window, or anywhere while
// mouse mode 1 is in force.
bool click_leaves(Kit& k, const Event& e, const WindowInfo& w);
// Gives the cursor back and closes the window; the status is 0 with a result
// (>= 0) and otherwise what the loop left (1 for Esc). Returns the result.
int end_widget(Kit& k, int result);

}  // namespace kit::detail
