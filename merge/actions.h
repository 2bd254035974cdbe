// The actions of the merge program's main menu and of its agenda mode.
#pragma once

namespace weld {

struct RunState;

// "BBS Cfg", "Destination QWK", "Source QWK": choose and load.
void choose_configuration(RunState& state);
void choose_destination_packet(RunState& state);
void choose_source_packet(RunState& state);
// "Begin": the interactive merge run.
void begin_merge(RunState& state);
// Agenda mode: runs the agenda's jobs; returns when it is done, with the
// exit code: 1 when a job's source marked "K" could not be deleted, else 0.
int run_agenda(RunState& state);

}  // namespace weld
