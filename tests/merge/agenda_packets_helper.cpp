/*
 * Derives every message's number, subject and text from its counter, so a test can join runs with
 * operator+, wrap them in a packet, merge, and then compare numbers_of with range to see which
 * messages survived and in what order.
 */
#include "tests/merge/agenda_packets_helper.h"

namespace pg = weld::packetgen;

namespace mergetest {

std::vector<pg::Message> run_of(int conference, int from, int to) {
    std::vector<pg::Message> out;
    for (int i = from; i <= to; ++i) {
        pg::Message m;
        m.conference = conference;
        m.number = std::to_string(i);
        m.subject = "Subject " + std::to_string(i);
        m.text = "Text of message " + std::to_string(i) + " in " + std::to_string(conference);
        out.push_back(m);
    }
    return out;
}

// Takes the left run by value, so the caller's run stays as it was and b follows in order.
std::vector<pg::Message> operator+(std::vector<pg::Message> a, const std::vector<pg::Message>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

pg::Packet packet(const std::vector<pg::Message>& messages, const std::string& bbs_id) {
    pg::Packet p;
    p.bbs_id = bbs_id;
    p.conferences = {{0, "Mail"}, {1, "General"}, {2, "Chat"}};
    p.messages = messages;
    return p;
}

// Both ends count: range(4, 15) gives 12 texts.
std::vector<std::string> range(int from, int to) {
    std::vector<std::string> n;
    for (int i = from; i <= to; ++i)
        n.push_back(std::to_string(i));
    return n;
}

std::vector<std::string> numbers_of(const testsupport::QwkPacket& p, int conference) {
    std::vector<std::string> n;
    for (const auto& m : p.messages)
        if (m.conference == conference)
            n.push_back(m.number);
    return n;
}

}  // namespace mergetest
