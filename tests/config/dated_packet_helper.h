// Generated packets dated today, as a user's fresh packets are (the
// programs keep only messages younger than a conference's days).
#pragma once

#include <string>

#include "engine/packetgen/packetgen.h"

namespace configtest {

// MM-DD-YY of the local date, as the programs read "today".
std::string local_today();

// `messages` messages over `conferences` conferences of the BBS, numbered
// from `first_number`, dated today.
weld::packetgen::Packet dated_packet(const std::string& bbs_id, int conferences, unsigned seed,
                                     long first_number, int messages);

// Writes the packet's files into `scratch` and zips them to `target` with
// the build's weldzip (a test failure when it fails).
void zip_packet(const weld::packetgen::Packet& p, const std::string& scratch,
                const std::string& target);

}  // namespace configtest
