#include "services/control_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/env.h"
#include "services/settings.h"
#include "services/startup.h"

namespace weld {

namespace {

bool same_file(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

[[noreturn]] void fail() {
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

void end_at_start(const Status& failure) {
    std::fputs(failure.text().c_str(), stdout);
    std::fflush(stdout);
    // A damaged file is told on standard error as well, unless that is
    // where standard output went (a terminal): once is enough there.
    if (failure.kind() == Failure::damaged && !same_file(STDOUT_FILENO, STDERR_FILENO))
        std::fputs(failure.text().c_str(), stderr);
    std::exit(1);
}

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

void take_directories_from(dos::Env& env, const std::string& path, CtlRecord& r) {
    const std::string home = dos::dir_part(path);
    if (!home.empty() && !env.same_file(home, env.current_directory()))
        r.set_base_directory(home);
}

void load_control_file(dos::Env& env, CtlRecord& r) {
    auto path = find_program_file(env, "WELDPACK.CTL", "WELDDIR");
    if (!path) {
        std::fputs("\nUnable to locate WELDPACK.CTL\n\n", stdout);
        std::fputs("Run Weldtune to configure Weldpack.\n", stdout);
        fail();
    }
    if (Status read = read_control_file(env, *path, r); !read.ok())
        end_at_start(read);
    take_directories_from(env, *path, r);
    for (auto dir : {r.dest_path(), r.source_path(), r.cfg_path()}) {
        if (!check_directory(env, dir))
            fail();
    }
    default_option_bytes(r, false);
}

}  // namespace weld
