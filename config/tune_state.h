// Weldtune's state for its whole run: the system and the screen it works on,
// the control file and the paths of the packet and configuration being
// worked on. Its main owns it and hands it (or the record or the kit in it)
// to what works on it.
#pragma once

#include <string>

#include "dos/env.h"
#include "formats/control_record.h"
#include "kit/kit.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

struct TuneState {
    // The system weldtune works on: its main hands in its PosixEnv, tests an
    // Env of their own.
    dos::Env* env = nullptr;
    dos::Env& os() const { return *env; }
    // The program's screen: the kit its windows are drawn on and its keys
    // read from (there once the windows are started), and what the program's
    // end shows and runs. Its main hands in its own, a test one whose kit is
    // the test's.
    ProgramScreen* program = nullptr;
    ProgramScreen& program_screen() const { return *program; }
    kit::Kit& screen() const { return *program->kit; }

    ControlFile control;
    // What the shared services take of the record as it was read, and the
    // start directory.
    ServiceSettings settings;
    std::string start_dir;        // drive and directory current at start
    std::string packet_path;      // the chosen destination packet
    std::string cfg_path;         // the BbsConfig being edited
    std::string names_path;       // its names file ("" when it has none)
    std::string names_work_copy;  // the names file being edited ("" when none)
};

}  // namespace weld
