// An independent reader of unpacked QWK packets for the tests: the messages
// of MESSAGES.DAT walked by their block counts, and the index files, so a
// merged packet can be checked message by message.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct QwkMessage {
    std::uint64_t offset = 0;  // of its header in MESSAGES.DAT
    int conference = 0;
    int blocks = 0;
    std::string number;  // trimmed
    std::string to, from, subject, date;
    std::uint8_t status = 0;
    std::uint8_t active = 0;
    std::string text;  // the text blocks as they stand
};

struct QwkPacket {
    std::vector<QwkMessage> messages;
    // Conference number -> header offsets its NNN.NDX names, in file order.
    std::map<int, std::vector<std::uint64_t>> indexes;
    std::vector<std::uint64_t> personal;  // PERSONAL.NDX
    bool has_personal_ndx = false;
    std::string bbs_id;  // line 5 of CONTROL.DAT after the comma

    // Messages per conference.
    std::map<int, int> counts() const;
    // The message whose header is at `offset`, or nullptr.
    const QwkMessage* at(std::uint64_t offset) const;
    // Problems: index records that name no header, or a header of another
    // conference; headers no index lists. Empty when the packet is sound.
    std::vector<std::string> index_problems() const;
};

// Reads a packet unpacked in `dir` (names matched case-blind).
QwkPacket read_qwk_dir(const std::string& dir);
// Unpacks a packet file with the system's unzip into a new folder under
// `scratch` and reads it.
QwkPacket read_qwk_file(const std::string& packet, const std::string& scratch);
// An MBF single-precision value (the index files' block numbers).
double mbf_to_double(const std::uint8_t* p);

}  // namespace testsupport
