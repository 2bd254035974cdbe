// Writes QWK packet files from a description: MESSAGES.DAT, NNN.NDX,
// PERSONAL.NDX, KRD mark files and CONTROL.DAT, or a whole unpacked packet
// folder. Used by the tests, the benchmark and the qwkgen command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace weld::packetgen {

struct Message {
    int conference = 0;
    std::string number = "1";
    std::string from = "SYSOP";
    std::string to = "ALL";
    std::string subject = "Hello";
    std::string date = "01-15-26";  // MM-DD-YY
    std::string time = "12:00";
    std::string text = "Hello there.";
    std::uint8_t status = ' ';
    std::uint8_t active = 0xE1;
    bool personal = false;         // listed in PERSONAL.NDX
    bool marked = false;           // its bit set in the conference's KRD file
    bool right_justified = false;  // number and block count right-justified
    int blocks_override = 0;       // when not 0: the block count written
};

struct Conference {
    int number = 0;
    std::string name;
};

struct Packet {
    std::string bbs_id = "DEMO";
    std::string bbs_name = "Demo BBS";
    std::string user_name = "JANE DOE";
    std::string header_block = "Produced by qwkgen";
    std::vector<Conference> conferences;
    std::vector<Message> messages;  // in MESSAGES.DAT order
    bool write_krd = false;         // write NNN.KRD and PERSONAL.KRD
};

using Bytes = std::vector<std::uint8_t>;

// The blocks of one message: the header and its text in 128-byte blocks
// (lines ended by 0xE3, blank-padded).
Bytes message_blocks(const Message& m);
// MESSAGES.DAT; `offsets` receives each message's header offset.
Bytes messages_dat(const Packet& p, std::vector<std::uint64_t>* offsets = nullptr);
std::string control_dat(const Packet& p);

// Writes CONTROL.DAT, MESSAGES.DAT, one NNN.NDX per conference with
// messages, PERSONAL.NDX when a message is personal, and mark files when
// asked, into `dir` (created when missing). Vote records (status 'V') get no
// index record and no mark bit.
// `offsets`, when given, receives each message's header offset.
void write_packet(const Packet& p, const std::string& dir,
                  std::vector<std::uint64_t>* offsets = nullptr);

struct Options {
    std::string bbs_id = "DEMO";
    int conferences = 5;
    int messages = 200;
    unsigned seed = 1;
    long first_number = 1;
    std::string date = "01-15-26";
    int personal_every = 0;  // every n-th message addressed to the user
    int max_lines = 12;
};
// A packet of generated messages, conference-sorted as BBSes write them.
Packet generate(const Options& o);

}  // namespace weld::packetgen
