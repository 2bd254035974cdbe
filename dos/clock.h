// The clock in DOS ticks and today's date.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// Clock ticks of 1/18.2 s since the program started; `wait_ticks` sleeps
// for n of them. Tests keep a manual clock on their own Env.
std::uint32_t ticks();
void wait_ticks(std::uint32_t n);
// The current local date as "MM-DD-YY" (tests fix it on their own Env).
std::string today_mm_dd_yy();

}  // namespace dos
