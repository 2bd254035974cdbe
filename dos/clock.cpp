/*
 * Counts 18.2 ticks to the second on a steady clock, which setting the system's time does not
 * move, and takes the date from local time.
 */
#include "dos/env.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace dos {

std::uint32_t PosixEnv::ticks() {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - clock_start_)
                  .count();
    // The part tick is cut off: 2 s come to 36.4 and give 36.
    return std::uint32_t(double(us) * 18.2 / 1e6);
}

void PosixEnv::wait_ticks(std::uint32_t n) {
    std::this_thread::sleep_for(std::chrono::microseconds(long(n * 1e6 / 18.2)));
}

std::string PosixEnv::today_mm_dd_yy() {
    time_t t = time(nullptr);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", (tmv.tm_mon + 1) % 100, tmv.tm_mday % 100,
                  tmv.tm_year % 100);
    return buf;
}

}  // namespace dos
