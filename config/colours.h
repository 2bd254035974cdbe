// The Colors menu: the ten colour and line bytes of the control record, on
// the kit handed in.
#pragma once

#include <string>

#include "formats/control_record.h"
#include "kit/kit.h"

namespace weld {

void colours_menu(kit::Kit& k, CtlRecord& record);
// The colour picker titled `title`; the attribute chosen, or `current` on Esc.
int choose_colour(kit::Kit& k, const CtlRecord& record, int current, const std::string& title);
// The six border styles; Esc keeps the current one.
void lines_menu(kit::Kit& k, CtlRecord& record);

}  // namespace weld
