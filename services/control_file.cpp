/*
 * Loads the control record at start and turns its bytes into the values the windows and services
 * use. The load runs in a fixed order (locate, read, set the base directory, check three
 * directories, default the options) and stops at the first failure, whose Status carries the text
 * to show. The two converters only read the record, so they belong after a successful load.
 */
#include "services/control_file.h"

#include <string>

#include "dos/env.h"
#include "services/settings.h"
#include "services/startup.h"

namespace weld {

kit::Look window_look(const CtlRecord& r) {
    kit::Look s;
    s.bar_color = r.byte(CtlRecord::kBarColor);
    s.frame_color = r.byte(CtlRecord::kFrameColor);
    s.nonselect_color = r.byte(CtlRecord::kNonselectColor);
    s.select_char_color = r.byte(CtlRecord::kSelectCharColor);
    s.text_color = r.byte(CtlRecord::kTextColor);
    s.line_style = r.byte(CtlRecord::kLineStyle);
    s.title_color = r.byte(CtlRecord::kTitleColor);
    s.error_frame_color = r.byte(CtlRecord::kErrorFrameColor);
    s.error_text_color = r.byte(CtlRecord::kErrorTextColor);
    s.error_title_color = r.byte(CtlRecord::kErrorTitleColor);
    return s;
}

ServiceSettings service_settings_from(const CtlRecord& r) {
    ServiceSettings s;
    s.conference_sort = char(r.byte(CtlRecord::kConferenceSort));
    s.swap_shell = char(r.byte(CtlRecord::kSwapShell));
    s.swap_drive = char(r.byte(CtlRecord::kSwapDrive));
    s.archive_utility = r.archive_utility();
    s.dearchive_utility = r.dearchive_utility();
    return s;
}

// A path without a slash has an empty directory part and leaves the record alone.
// "/opt/weld/WELDPACK.CTL" gives "/opt/weld/", which becomes the base unless it is the current
// directory under another spelling.
void take_directories_from(dos::Env& env, const std::string& path, CtlRecord& r) {
    const std::string home = dos::dir_part(path);
    if (!home.empty() && !env.same_file(home, env.current_directory()))
        r.set_base_directory(home);
}

Status load_control_file(dos::Env& env, CtlRecord& r) {
    auto path = find_program_file(env, "WELDPACK.CTL", "WELDDIR");
    if (!path)
        return Status::failure(Failure::not_found,
                               "\nUnable to locate WELDPACK.CTL\n\n"
                               "Run Weldtune to configure Weldpack.\n",
                               "WELDPACK.CTL");
    if (Status read = read_control_file(env, *path, r); !read.ok())
        return read;
    // This has to come before the loop below, which checks the directories as the record gives
    // them once its base is set.
    take_directories_from(env, *path, r);
    for (auto dir : {r.dest_path(), r.source_path(), r.cfg_path()}) {
        if (std::string unusable = check_directory(env, dir); !unusable.empty())
            return Status::failure(Failure::not_found, unusable, dir);
    }
    // Reached only when every check passed; after a failure the option bytes have not been
    // defaulted.
    default_option_bytes(r, false);
    return {};
}

}  // namespace weld
