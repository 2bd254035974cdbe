/*
 * Sets up a Weldtune run inside the test process and feeds it scripted keys. The constructor moves
 * the process to the temporary directory and adjusts its environment, start() loads the control
 * file and attaches the headless back end, and shown() reads the screen back, so it needs start()
 * first.
 */
#include "tests/config/tune_helper.h"

#include <stdlib.h>
#include <unistd.h>

#include "config/weldtune.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "tests/support/system_env.h"

namespace tunetest {

TuneFixture::TuneFixture() {
    char here[4096];
    if (getcwd(here, sizeof here))
        old_cwd_ = here;
    chdir(tmp.path().c_str());
    if (const char* w = getenv("WELDDIR"))
        old_welddir_ = w;
    unsetenv("WELDDIR");
    if (const char* p = getenv("PATH"))
        old_path_ = p;
    setenv("PATH", "/usr/bin:/bin", 1);
    state.env = &testsupport::system_env();
    program_screen.kit = &test_kit.kit;
    state.program = &program_screen;
    state.packet_path.clear();
    state.cfg_path.clear();
    state.names_path.clear();
    state.names_work_copy.clear();
    // Read after the chdir, so this is the temporary directory.
    state.start_dir = testsupport::system_env().current_directory();
}

// This body runs before tmp is destroyed, so the process has left the directory by then.
TuneFixture::~TuneFixture() {
    if (!old_cwd_.empty())
        chdir(old_cwd_.c_str());
    if (old_welddir_)
        setenv("WELDDIR", old_welddir_->c_str(), 1);
    if (old_path_)
        setenv("PATH", old_path_->c_str(), 1);
}

void TuneFixture::start(const std::vector<int>& keys) {
    weld::open_control_file(state.os(), state);
    state.settings.start_dir = state.start_dir;
    // The look comes from the record, so the control file must be open already.
    test_kit.kit.set_look(weld::window_look(state.control.record()));
    backend = &kit::use_headless(test_kit.kit, keys);
}

std::string TuneFixture::shown() const {
    std::string text;
    const auto& cells = backend->shown();
    for (int row = 0; row < backend->rows(); ++row) {
        // Cells lie row after row: with 80 columns, row 2, column 5 is cell 165.
        for (int col = 0; col < kit::screen_cols; ++col)
            text += kit::cp437_glyph(cells[std::size_t(row * kit::screen_cols + col)].ch);
        text += '\n';
    }
    return text;
}

int key(char c) {
    // Where char is signed, 0x82 would otherwise arrive as -126 instead of 130.
    return kit::key::of_char(static_cast<unsigned char>(c));
}

std::vector<int> typed(const std::string& text) {
    std::vector<int> keys;
    for (char c : text)
        keys.push_back(key(c));
    return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace tunetest
