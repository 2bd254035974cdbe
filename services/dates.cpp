/*
 * Converts a date's text to a day count by adding the day, the full months before it and the full
 * years since 1980.
 */
#include "services/dates.h"

#include "services/text.h"

namespace weld {

namespace {

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::uint16_t day_number(const std::string& date, std::uint16_t today) {
    if (date.size() < 8)
        return today;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(date[6]) || !digit(date[7]))
        return today;
    long month = string_to_int(date.substr(0, 2));
    long day = string_to_int(date.substr(3, 2));
    int yy = (date[6] - '0') * 10 + (date[7] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return today;
    // "80" is 1980 and "79" is 2079, so the latest date, 12-31-79, is day 36525 and fits in 16
    // bits.
    int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 03-01-80 gives 1 + 31 + 29 = 61; the leap day counts only for dates after February.
    long days = day;
    for (int m = 1; m < month; ++m)
        days += lengths[m - 1] + (m == 2 && is_leap(year) ? 1 : 0);
    for (int y = 1980; y < year; ++y)
        days += is_leap(y) ? 366 : 365;
    return std::uint16_t(days);
}

}  // namespace weld
