/*
 * Sets up by hand the state a merge needs, then calls begin_merge for one source after another
 * with scripted 'y' answers. The control record comes first, since the settings, the look and the
 * configuration are taken from it or from the state it fills.
 */
#include "tests/merge/interactive_merge_helper.h"

#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/ending.h"
#include "merge/run_state.h"
#include "merge/selection.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "services/startup.h"
#include "swap/program_image.h"
#include "tests/support/test_kit.h"

namespace mergetest {

void merge_interactively(dos::Env& env, const std::string& root,
                         const std::vector<std::string>& sources) {
    weld::ProgramScreen screen;
    weld::RunState state;
    state.env = &env;
    state.program = &screen;
    if (weld::Status loaded = weld::load_control_file(env, state.ctl); !loaded.ok())
        weld::end_weldpack(screen, weld::Ending::at_start(loaded));
    state.settings = weld::service_settings_from(state.ctl);
    const std::unique_ptr<swap::Machine> machine = swap::make_program_machine("WELDPACK");
    // The settings were replaced as a whole just above, so the machine and the start directory
    // have to be put in afterwards.
    state.settings.machine = machine.get();
    state.start_dir = env.current_directory();
    state.settings.start_dir = state.start_dir;
    state.today = weld::today_day_number(env);
    // Enough answers for every box a rerun may show before each merge.
    testsupport::TestKit kit(std::vector<int>(40 * sources.size(), kit::key::of_char('y')));
    screen.kit = &kit.kit;
    kit.kit.set_look(weld::window_look(state.ctl));
    state.cfg_file_name = root + "/CFG/DEMO.CFG";
    weld::load_configuration(env, state);
    state.dest_packet = root + "/DEST/DEMO.QWK";
    for (const std::string& source : sources) {
        state.source_packet = root + "/SOURCE/" + source;
        // A source that an earlier, interrupted run already deleted is passed over, so a rerun
        // goes on with the rest.
        if (env.exists(*state.source_packet))
            weld::begin_merge(state);
    }
}

}  // namespace mergetest
