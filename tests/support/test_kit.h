// A kit of one test's own: headless, fed with a script of keys or events,
// its waits on the manual clock of its own TestEnv, so nothing drawn in one
// test is seen in the next; kit::use_headless(kit, ...) starts it over with
// a new script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "tests/support/test_env.h"

namespace testsupport {

class TestKit {
  public:
    explicit TestKit(std::vector<int> keys = {}) : TestKit(events_of(keys)) {}
    explicit TestKit(std::vector<kit::Event> script)
        : kit(env, std::make_unique<kit::HeadlessBackend>(std::move(script), &env)) {
        env.use_manual_clock();
    }

    // The back end in use (the one use_headless put in place, too).
    kit::HeadlessBackend& headless() { return *kit::headless(kit); }

    TestEnv env;
    kit::Kit kit;

  private:
    static std::vector<kit::Event> events_of(const std::vector<int>& keys) {
        std::vector<kit::Event> script;
        for (int k : keys)
            script.push_back(kit::Event::key_event(k));
        return script;
    }
};

// The characters of the kit's screen in `row`, columns `col0` to `col1`.
inline std::string screen_text(kit::Kit& k, int row, int col0, int col1) {
    std::string s;
    for (int c = col0; c <= col1; ++c)
        s += char(kit::char_at(k, row, c));
    return s;
}

}  // namespace testsupport
