// An interactive merge as a program of its own, for the kill test: run in
// a sandbox of the agenda tests (tests/merge/agenda_sandbox_helper.h), it
// merges SOURCE/ONE.QWK into DEST/DEMO.QWK through the main menu's Begin on
// the headless back end, answering every question with 'y' (the source is
// deleted at the end). The kill test starts it with its preloaded library,
// which counts (and kills at) the calls that change files.
//
//   interactive_merge_driver FOLDER
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/env.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/run_state.h"
#include "merge/selection.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "services/startup.h"
#include "tests/support/test_kit.h"

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0)
        return 2;
    const std::string root = argv[1];
    dos::Env& env = dos::system_env();
    weld::RunState& state = weld::run_state();
    state = weld::RunState();
    state.env = &env;
    weld::load_control_file(env, state.ctl);
    weld::publish_service_settings(state.ctl);
    state.start_dir = env.current_directory();
    weld::service_settings().start_dir = state.start_dir;
    state.today = weld::today_day_number(env);
    // Enough answers for every box a rerun may show before the merge.
    testsupport::TestKit kit(std::vector<int>(40, kit::key::of_char('y')));
    state.cfg_file_name = root + "/CFG/DEMO.CFG";
    weld::load_configuration(env, state);
    state.dest_packet = root + "/DEST/DEMO.QWK";
    state.source_packet = root + "/SOURCE/ONE.QWK";
    weld::begin_merge();
    return 0;
}
