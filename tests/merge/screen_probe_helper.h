// A headless back end for the merge program's tests that keeps the screen as
// it stood at every wait (for a key, the fatal-error key or the clock), so a
// window can be read after it closed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace mergetest {

class ScreenProbe : public kit::HeadlessBackend {
  public:
    // Reads the screen of `screen`, the kit it is the back end of.
    ScreenProbe(kit::Kit& screen, std::vector<kit::Event> script)
        : HeadlessBackend(std::move(script), &screen.env()), kit_(screen) {}
    std::optional<kit::Event> next_event(int timeout_ms) override;
    int read_raw_key() override;
    void delay(std::uint32_t ticks) override;

    // Some screen at a wait held the text.
    bool saw(const std::string& text) const;

    std::vector<std::string> screens;  // one per wait, rows joined by "\n"
    bool to_stderr = false;            // also write them there (read by death tests)
    std::function<void(std::uint32_t ticks)> on_delay;

  private:
    void record();

    kit::Kit& kit_;
};

// Starts the kit (a test's own: testsupport::TestKit's) over on a probe with
// these keys, its waits on the kit's clock.
ScreenProbe& use_probe(kit::Kit& screen, std::vector<int> keys = {});

}  // namespace mergetest
