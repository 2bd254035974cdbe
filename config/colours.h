// The Colors menu: the ten colour and line bytes of the control record.
#pragma once

#include <string>

#include "formats/control_record.h"

namespace weld {

void colours_menu(CtlRecord& record);
// The colour picker titled `title`; the attribute chosen, or `current` on Esc.
int choose_colour(const CtlRecord& record, int current, const std::string& title);
// The six border styles; Esc keeps the current one.
void lines_menu(CtlRecord& record);

}  // namespace weld
