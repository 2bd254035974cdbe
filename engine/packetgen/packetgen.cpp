/*
 * Builds a QWK packet from a few options and writes its files to a directory. generate draws a
 * Packet in memory from a seeded random generator; write_packet turns it, or one filled in by
 * hand, into files. Each message becomes a run of 128-byte blocks, joined behind the packet's
 * header block, and the byte offset of each header is noted on the way. Those offsets become the
 * index entries, so MESSAGES.DAT has to be laid out before an index can be made.
 */
#include "engine/packetgen/packetgen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "dos/names.h"
#include "engine/qwk.h"
#include "formats/bytes.h"

namespace weld::packetgen {

namespace {

// Text longer than the field keeps its first `width` characters; shorter text is padded with
// spaces, on the left when `right` is set. No terminator is written.
void put_text(std::uint8_t* p, std::size_t width, const std::string& text, bool right = false) {
    std::memset(p, ' ', width);
    std::size_t n = std::min(width, text.size());
    std::memcpy(p + (right ? width - n : 0), text.data(), n);
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

Bytes message_blocks(const Message& m) {
    Bytes text;
    for (char c : m.text)
        text.push_back(c == '\n' ? 0xE3 : std::uint8_t(c));
    // A text without a final line end gets one, so even an empty message has one text block.
    if (text.empty() || text.back() != 0xE3)
        text.push_back(0xE3);
    // Rounded up: 128 bytes with the line end fill one block, 129 take two. The header's count
    // adds one for the header itself, giving 2 and 3.
    std::size_t text_blocks = (text.size() + 127) / 128;
    text.resize(text_blocks * 128, ' ');
    // An override changes only the number in the header; the text keeps its real length. Zero
    // means no override.
    int blocks = m.blocks_override ? m.blocks_override : int(text_blocks + 1);

    Bytes out(128, ' ');
    std::uint8_t* h = out.data();
    h[0] = m.status;
    put_text(h + 1, 7, m.number, m.right_justified);
    put_text(h + 8, 8, m.date);
    put_text(h + 16, 5, m.time);
    put_text(h + 21, 25, m.to);
    put_text(h + 46, 25, m.from);
    put_text(h + 71, 25, m.subject);
    put_text(h + 108, 8, "0", m.right_justified);
    put_text(h + 116, 6, std::to_string(blocks), m.right_justified);
    h[122] = m.active;
    put_le16(h + 123, std::uint16_t(m.conference));
    put_le16(h + 125, 0);
    h[127] = ' ';
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

// Offsets are appended to what the vector already holds. The first is 128, behind the header
// block; after a message with one text block the next is 384.
Bytes messages_dat(const Packet& p, std::vector<std::uint64_t>* offsets) {
    Bytes out(128, ' ');
    put_text(out.data(), 128, p.header_block);
    for (const Message& m : p.messages) {
        if (offsets)
            offsets->push_back(out.size());
        Bytes b = message_blocks(m);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::string control_dat(const Packet& p) {
    std::string s;
    auto line = [&](const std::string& t) { s += t + "\r\n"; };
    line(p.bbs_name);
    line("Nowhere");
    line("555-0100");
    line("Sysop");
    line("0000," + p.bbs_id);
    line("01-15-2026,12:00:00");
    line(p.user_name);
    line("");
    line("0");
    line(std::to_string(p.messages.size()));
    // The file holds the conference count less one: three conferences give 2. The cast comes
    // before the subtraction, so an empty list gives -1 and not a huge unsigned number.
    line(std::to_string(int(p.conferences.size()) - 1));
    for (const Conference& c : p.conferences) {
        line(std::to_string(c.number));
        line(c.name);
    }
    line("HELLO");
    line("NEWS");
    line("GOODBYE");
    return s;
}

void write_packet(const Packet& p, const std::string& dir,
                  std::vector<std::uint64_t>* offsets_out) {
    std::filesystem::create_directories(dir);
    std::string d = dos::with_slash(dir);
    std::vector<std::uint64_t> offsets;
    write_file(d + "MESSAGES.DAT", messages_dat(p, &offsets));
    std::string control = control_dat(p);
    write_file(d + "CONTROL.DAT", Bytes(control.begin(), control.end()));

    std::map<int, Bytes> indexes, marks;
    std::map<int, int> counts;
    Bytes personal, personal_marks(1, 0);
    int personal_count = 0;
    for (std::size_t i = 0; i < p.messages.size(); ++i) {
        const Message& m = p.messages[i];
        auto e = index_entry_for(offsets[i], m.conference).encode();
        // Vote and poll records are in no conference index and no mark file,
        // as BBSes write them (PERSONAL.NDX names what the packet asks).
        if (m.status != 'V') {
            indexes[m.conference].insert(indexes[m.conference].end(), e.begin(), e.end());
            // The message's place in its conference's index is also its bit in the mark set: the
            // tenth has n = 9, which is bit 1 of byte 1.
            int n = counts[m.conference]++;
            Bytes& set = marks[m.conference];
            set.resize(std::size_t(n) / 8 + 1, 0);
            if (m.marked)
                set[std::size_t(n) / 8] |= std::uint8_t(1 << (n % 8));
        }
        // Personal messages are counted apart, so one message can have different bits in the two
        // mark sets.
        if (m.personal) {
            personal.insert(personal.end(), e.begin(), e.end());
            personal_marks.resize(std::size_t(personal_count) / 8 + 1, 0);
            if (m.marked)
                personal_marks[std::size_t(personal_count) / 8] |=
                    std::uint8_t(1 << (personal_count % 8));
            ++personal_count;
        }
    }
    for (auto& [c, bytes] : indexes) {
        write_file(conference_file_name(c, d, ".NDX"), bytes);
        if (p.write_krd) {
            // Eight messages fill one byte in the loop above; this makes it two, count / 8 + 1.
            marks[c].resize(std::size_t(counts[c]) / 8 + 1, 0);
            write_file(conference_file_name(c, d, ".KRD"), marks[c]);
        }
    }
    if (!personal.empty())
        write_file(d + "PERSONAL.NDX", personal);
    if (p.write_krd && !personal.empty())
        write_file(d + "PERSONAL.KRD", personal_marks);
    if (offsets_out)
        *offsets_out = std::move(offsets);
}

// The same options give the same packet. Numbers are reduced with % because the standard's
// distributions may differ between libraries; a draw added or moved changes all that follow it.
Packet generate(const Options& o) {
    std::mt19937 rng(o.seed);
    Packet p;
    p.bbs_id = o.bbs_id;
    p.bbs_name = o.bbs_id + " BBS";
    for (int c = 0; c < o.conferences; ++c)
        p.conferences.push_back({c, c == 0 ? "Main Board" : "Conference " + std::to_string(c)});
    static const char* words[] = {"the",        "packet",  "merge", "offline", "reader", "mail",
                                  "conference", "message", "modem", "BBS",     "door",   "sysop"};
    static const char* names[] = {"ALL", "SYSOP", "BOB SMITH", "CAROL JONES", "DAVE"};
    std::vector<int> conf(std::size_t(std::max(0, o.messages)));
    for (int& c : conf)
        c = o.conferences > 0 ? int(rng() % unsigned(o.conferences)) : 0;
    // Sorted so that each conference's messages stand together, with numbers rising through the
    // whole packet.
    std::sort(conf.begin(), conf.end());
    for (int i = 0; i < o.messages; ++i) {
        Message m;
        m.conference = conf[std::size_t(i)];
        m.number = std::to_string(o.first_number + i);
        m.date = o.date;
        m.from = names[rng() % 5];
        m.to = names[rng() % 5];
        // With 3, messages 0, 3, 6 and so on are personal. The name drawn above is replaced, not
        // skipped, so this option leaves the random sequence as it was.
        if (o.personal_every > 0 && i % o.personal_every == 0) {
            m.to = "JANE DOE";
            m.personal = true;
        }
        m.subject = std::string("About the ") + words[rng() % 12];
        int lines = 1 + int(rng() % unsigned(std::max(1, o.max_lines)));
        m.text.clear();
        for (int l = 0; l < lines; ++l) {
            for (int w = 0; w < 8; ++w)
                m.text += std::string(words[rng() % 12]) + ' ';
            m.text += '\n';
        }
        p.messages.push_back(std::move(m));
    }
    return p;
}

}  // namespace weld::packetgen
