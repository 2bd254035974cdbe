/*
 * Copies the kit's screen as text before handing each wait on to the headless back end, so a copy
 * shows what stood there when the wait began. saw searches those copies for a text. use_probe
 * builds the probe from key codes and restarts the kit on it.
 */
#include "tests/merge/screen_probe_helper.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace mergetest {

std::optional<kit::Event> ScreenProbe::next_event(int timeout_ms) {
    record();
    return HeadlessBackend::next_event(timeout_ms);
}

int ScreenProbe::read_raw_key() {
    record();
    return HeadlessBackend::read_raw_key();
}

void ScreenProbe::delay(std::uint32_t ticks) {
    record();
    if (on_delay)
        on_delay(ticks);
    HeadlessBackend::delay(ticks);
}

bool ScreenProbe::saw(const std::string& text) const {
    return std::any_of(screens.begin(), screens.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

void ScreenProbe::record() {
    std::string screen;
    for (int r = 0; r < kit::screen_rows(kit_); ++r)
        screen += kit::screen_row(kit_, r) + "\n";
    if (to_stderr)
        std::fputs(screen.c_str(), stderr);
    screens.push_back(screen);
}

ScreenProbe& use_probe(kit::Kit& screen, std::vector<int> keys) {
    std::vector<kit::Event> script;
    for (int k : keys)
        script.push_back(kit::Event::key_event(k));
    auto b = std::make_unique<ScreenProbe>(screen, script);
    // Taken before the move, after which b no longer owns the probe.
    ScreenProbe& ref = *b;
    screen.restart(std::move(b));
    return ref;
}

}  // namespace mergetest
