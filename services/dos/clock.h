// The clock in DOS ticks and today's date.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// Clock ticks of 1/18.2 s since the program started. Tests may install a
// manual clock; `wait_ticks` then advances it instead of sleeping.
std::uint32_t ticks();
void wait_ticks(std::uint32_t n);
void use_manual_clock(bool manual);
void advance_manual_clock(std::uint32_t n);
// The current local date as "MM-DD-YY" (tests fix it on their own Env).
std::string today_mm_dd_yy();

}  // namespace dos
