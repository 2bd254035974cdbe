// The merge program's process-wide state: the control record, the mode, the
// selections and the work paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "formats/names_file.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

// One source packet of an agenda job.
struct SourceEntry {
    std::string path;
    bool delete_after = false;  // "K" in column 2 of its line
    std::string damage;         // why the packet was damaged, once merged
};

// What an agenda's jobs did, printed on the user's terminal when the program
// ends (only when it runs on one: cron stays quiet).
struct JobReport {
    int jobs = 0;
    bool running = false;  // a job started and not finished
    int exit_code = 0;     // 1 once a job or a line failed
    std::string log_name = "WELDPACK.LOG";
    std::string text;
};

struct RunState {
    // The system the run works on: weldpack's main hands in its PosixEnv,
    // tests an Env of their own. Everything the run does to files goes
    // through it.
    dos::Env* env = nullptr;
    dos::Env& os() const { return *env; }
    // The program's screen: the kit the run's windows are drawn on and its
    // keys read from (there once the windows are started), and what the
    // program's end shows and runs. weldpack's main hands in its own, a test
    // one whose kit is the test's.
    ProgramScreen* program = nullptr;
    ProgramScreen& program_screen() const { return *program; }
    kit::Kit& screen() const { return *program->kit; }

    CtlRecord ctl;
    // What the shared services take of it, and the start directory.
    ServiceSettings settings;
    bool agenda_mode = false;
    std::string agenda_text;     // the agenda file's bytes
    std::string agenda_name;     // as named on the command line
    std::string started_at;      // local date and time of the start, ISO 8601
    bool dry_run = false;        // --dry-run: no packet replaced, no source deleted
    bool print_summary = false;  // --summary: the tables on standard output
    dos::File log;               // may be absent (not open) in agenda mode
    std::string start_dir;
    std::uint16_t today = 0;

    std::optional<std::string> cfg_file_name;
    bool cfg_loaded = false;
    std::optional<std::string> dest_packet;
    std::optional<std::string> source_packet;
    std::optional<std::string> dest_work_dir, source_work_dir;
    std::optional<std::string> dest_messages, source_messages;
    std::vector<SourceEntry> source_list;  // at most 26

    // What the run is ("weldpack", "weldpack AGENDA"), left in the lock
    // files it holds for another run to tell.
    std::string run_name = "weldpack";
    // The locks of the destination packet (an agenda's from its D line for
    // as long as it is the destination) and of the work directory (one job).
    dos::HeldLock dest_lock;
    dos::HeldLock work_lock;

    // The loaded BBS configuration (table, conference bits) and names list.
    BbsConfig config;
    NamesList names;

    JobReport report;
};

}  // namespace weld
