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
    explicit ScreenProbe(std::vector<kit::Event> script = {}, dos::Env* clock = nullptr)
        : HeadlessBackend(std::move(script), clock) {}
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
};

// Starts the current kit (a test's own: testsupport::TestKit) over on a
// probe with these keys, its waits on the kit's clock.
ScreenProbe& use_probe(std::vector<int> keys = {});

}  // namespace mergetest
