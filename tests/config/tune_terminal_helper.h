// Steps of weldtune on a real terminal that several tests take on the way
// to their own checks. Each step ends the test's part of it on a fatal
// failure: call it through ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <string>

#include "tests/support/tmux_harness.h"

namespace configtest {

// The first start, in a directory without a control file: Quit, save the
// defaults and create DEST/, SOURCE/ and CFG/ under `dir`; weldtune ends
// with 0.
void quit_saving_defaults(const std::string& command, const testsupport::TmuxOptions& options,
                          const std::string& dir);

// At the main menu of a started session: Message Packets, the last packet
// of the list (`packet` shown), its new configuration `cfg` accepted, the
// conferences not sorted; ends when `last_conference` shows.
void open_new_configuration(testsupport::TmuxSession& s, const std::string& packet,
                            const std::string& cfg, const std::string& last_conference);

// At weldpack's main menu: BBS Cfg, Destination QWK and Source QWK, each the
// last file of its list, then Begin, confirmed; ends when the summary's
// total row `total` shows.
void merge_last_files(testsupport::TmuxSession& s, const std::string& total);
// After the summary: a key, "n" to deleting the source, Quit; weldpack ends
// with 0.
void keep_source_and_quit(testsupport::TmuxSession& s);

}  // namespace configtest
