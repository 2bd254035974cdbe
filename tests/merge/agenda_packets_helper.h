// Packets for the merge program's tests: messages numbered in runs, packets
// of the test BBS, and the message numbers of a merged packet.
#pragma once

#include <string>
#include <vector>

#include "engine/packetgen/packetgen.h"
#include "tests/support/qwk_reader.h"

namespace mergetest {

// Messages `from` to `to` of a conference, each with its own subject and a
// text that begins "Text of message N".
std::vector<weld::packetgen::Message> run_of(int conference, int from, int to);
std::vector<weld::packetgen::Message> operator+(std::vector<weld::packetgen::Message> a,
                                                const std::vector<weld::packetgen::Message>& b);

// A packet of conferences 0 to 2 with these messages.
weld::packetgen::Packet packet(const std::vector<weld::packetgen::Message>& messages,
                               const std::string& bbs_id = "DEMO");

// "from" to "to" as text, and the numbers of one conference's messages.
std::vector<std::string> range(int from, int to);
std::vector<std::string> numbers_of(const testsupport::QwkPacket& p, int conference);

}  // namespace mergetest
