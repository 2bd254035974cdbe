// Day numbers of MM-DD-YY dates, as message headers and the packets' ages
// count them. Nothing here touches the system.
#pragma once

#include <cstdint>
#include <string>

namespace weld {

// Days since the end of 1979 of a MM-DD-YY date: years 80 to 99 are 1980 to
// 1999, 00 to 79 are 2000 to 2079. A date whose month is not 1 to 12, whose
// day is not 1 to 31 or whose year is not two digits gives `today`.
std::uint16_t day_number(const std::string& date, std::uint16_t today);

}  // namespace weld
