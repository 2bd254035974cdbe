// weldtune's set-ups that need no terminal: a new WELDPACK.CTL with its
// directories (--init) and a BBS's configuration from one of its packets
// (--configure). Each prints what it wrote on standard output, or why it
// wrote nothing on standard error, and returns the exit code: 0 done, 1
// refused or failed.
#pragma once

#include "config/options.h"
#include "dos/env.h"

namespace swap {
class Machine;
}

namespace weld {

// WELDPACK.CTL with the defaults in the command's directory (or where the
// screens would make it), the directories of the defaults under that
// directory; the destination, source and CFG directories made when missing.
int init_control(dos::Env& env, const TuneCommand& command);

// The .CFG of the packet's BBS in the CFG directory, as Message Packets
// proposes it, every conference of the packet's list (and every number below
// the highest) keeping the command's messages and days. A swapped
// de-archiver moves the program's image out of `machine` and back.
int configure_packet(dos::Env& env, swap::Machine& machine, const TuneCommand& command);

}  // namespace weld
