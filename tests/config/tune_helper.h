// A Weldtune run inside the test: a temporary current directory with no
// WELDDIR, the test's own kit on a headless back end fed with keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/tune_state.h"
#include "formats/control_record.h"
#include "kit/kit.h"
#include "tests/support/support.h"
#include "tests/support/test_kit.h"

namespace tunetest {

class TuneFixture {
  public:
    TuneFixture();
    ~TuneFixture();
    // Opens (or creates) WELDPACK.CTL in the directory and starts the kit
    // with these keys.
    void start(const std::vector<int>& keys);
    // The screen as last shown, one line per row.
    std::string shown() const;
    // The record in memory.
    weld::CtlRecord& ctl() { return state.control.record(); }

    // The run's state, handed to what the test calls.
    weld::TuneState state;

    testsupport::TempDir tmp;
    testsupport::TestKit test_kit;
    // The program's screen the run ends on: the test's kit.
    weld::ProgramScreen program_screen;
    kit::HeadlessBackend* backend = nullptr;

  private:
    std::string old_cwd_;
    std::optional<std::string> old_welddir_, old_path_;
};

int key(char c);
std::vector<int> typed(const std::string& text);
// Key scripts joined one after the other.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b);

}  // namespace tunetest
