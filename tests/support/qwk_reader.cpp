/*
 * Rebuilds a packet's contents from an unpacked folder with its own field offsets and its own
 * float decoding. read_qwk_file unpacks into a new folder and hands over to read_qwk_dir, which
 * walks MESSAGES.DAT, then reads the index files and CONTROL.DAT, passing over those that are
 * absent. Messages are appended by ascending offset, and at() needs that order for its binary
 * search, so a caller must not reorder them. index_problems uses at() to match index records with
 * messages.
 */
#include "tests/support/qwk_reader.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "tests/support/support.h"

namespace testsupport {

namespace {

std::string upper(std::string s) {
    for (auto& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(std::string s) {
    // Cuts control characters and NUL padding as well as blanks. The cast keeps bytes from 0x80
    // up, which would be negative in a signed char and look like padding.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) <= ' ' || s.back() == 0))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    return s.substr(i);
}

std::string field(const Bytes& b, std::size_t at, std::size_t n) {
    return trim(std::string(reinterpret_cast<const char*>(b.data() + at), n));
}

// Bare names of the folder by upper-case name.
std::map<std::string, std::string> listing(const std::string& dir) {
    std::map<std::string, std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // Names that differ only in case share one key, and the one read last wins. A folder that
        // cannot be opened gives an empty map, and so an empty packet.
        while (dirent* e = readdir(d))
            names[upper(e->d_name)] = e->d_name;
        closedir(d);
    }
    return names;
}

std::vector<std::uint64_t> read_index(const std::string& path) {
    Bytes b = read_bytes(path);
    std::vector<std::uint64_t> offsets;
    // Records are five bytes long: four of block number and a fifth that is not used here. An
    // incomplete record at the end is dropped.
    for (std::size_t i = 0; i + 5 <= b.size(); i += 5) {
        double block = mbf_to_double(b.data() + i);
        // Block numbers start at 1, so block 2 is offset 128, the first place a message header can
        // be.
        offsets.push_back(std::uint64_t((block - 1) * 128));
    }
    return offsets;
}

}  // namespace

double mbf_to_double(const std::uint8_t* p) {
    // In this format an exponent byte of 0 means the value zero, whatever the other bytes hold.
    if (p[3] == 0)
        return 0;
    // The top bit of p[2] is the sign; the mantissa's leading 1 is implied and put in its place.
    // Bytes 00 00 00 82 give a mantissa of 0.5 and an exponent of 130 - 128 = 2, so 2.0.
    double mantissa = double((0x80 | (p[2] & 0x7F)) << 16 | p[1] << 8 | p[0]) / double(1 << 24);
    double v = std::ldexp(mantissa, int(p[3]) - 128);
    return (p[2] & 0x80) ? -v : v;
}

std::map<int, int> QwkPacket::counts() const {
    std::map<int, int> c;
    for (const auto& m : messages)
        ++c[m.conference];
    return c;
}

const QwkMessage* QwkPacket::at(std::uint64_t offset) const {
    // The pointer returned refers into messages and is valid only until that vector changes.
    auto it = std::lower_bound(messages.begin(), messages.end(), offset,
                               [](const QwkMessage& m, std::uint64_t o) { return m.offset < o; });
    return it != messages.end() && it->offset == offset ? &*it : nullptr;
}

std::vector<std::string> QwkPacket::index_problems() const {
    std::vector<std::string> problems;
    std::set<std::uint64_t> listed;
    for (const auto& [conf, offsets] : indexes) {
        for (auto o : offsets) {
            const QwkMessage* m = at(o);
            if (!m) {
                problems.push_back("index " + std::to_string(conf) + " names no header at " +
                                   std::to_string(o));
            } else if (m->conference != conf) {
                problems.push_back("index " + std::to_string(conf) + " names message of " +
                                   std::to_string(m->conference));
            }
            // An offset listed under the wrong conference still counts as listed, so that mistake
            // is reported once and not again below.
            listed.insert(o);
        }
    }
    for (const auto& m : messages) {
        // Messages with status 'V' may be absent from the indexes. PERSONAL.NDX does not count as
        // a listing, since its offsets never enter the set.
        if (!listed.count(m.offset) && m.status != 'V') {
            problems.push_back("message " + m.number + " of " + std::to_string(m.conference) +
                               " is in no index");
        }
    }
    for (auto o : personal) {
        if (!at(o))
            problems.push_back("PERSONAL.NDX names no header at " + std::to_string(o));
    }
    return problems;
}

QwkPacket read_qwk_dir(const std::string& dir) {
    QwkPacket p;
    auto names = listing(dir);
    if (names.count("MESSAGES.DAT")) {
        Bytes b = read_bytes(dir + "/" + names["MESSAGES.DAT"]);
        std::size_t pos = 128;
        while (pos + 128 <= b.size()) {
            QwkMessage m;
            m.offset = pos;
            m.status = b[pos];
            m.number = field(b, pos + 1, 7);
            m.date = field(b, pos + 8, 8);
            m.to = field(b, pos + 21, 25);
            m.from = field(b, pos + 46, 25);
            m.subject = field(b, pos + 71, 25);
            // The copy ends the six characters with a NUL for atoi. Text that is no number gives
            // 0, which ends the walk below.
            m.blocks =
                std::atoi(std::string(reinterpret_cast<const char*>(&b[pos + 116]), 6).c_str());
            m.active = b[pos + 122];
            // Low byte first: bytes 1 and 2 give 1 + 2 * 256 = 513.
            m.conference = b[pos + 123] | b[pos + 124] << 8;
            // The count includes the header block, so 3 blocks mean 256 bytes of text. A message
            // that runs past the end of the file is not recorded.
            if (m.blocks < 1 || pos + std::size_t(m.blocks) * 128 > b.size())
                break;
            m.text.assign(reinterpret_cast<const char*>(&b[pos + 128]),
                          std::size_t(m.blocks - 1) * 128);
            p.messages.push_back(m);
            pos += std::size_t(m.blocks) * 128;
        }
    }
    for (const auto& [up, name] : names) {
        if (up.size() > 4 && up.substr(up.size() - 4) == ".NDX") {
            std::string base = up.substr(0, up.size() - 4);
            if (base == "PERSONAL") {
                p.has_personal_ndx = true;
                p.personal = read_index(dir + "/" + name);
            } else if (!base.empty() && std::all_of(base.begin(), base.end(), ::isdigit)) {
                // Leading zeros do not matter: 007.NDX is conference 7.
                p.indexes[std::atoi(base.c_str())] = read_index(dir + "/" + name);
            }
        }
    }
    if (names.count("CONTROL.DAT")) {
        std::string text = read_text(dir + "/" + names["CONTROL.DAT"]);
        std::size_t start = 0;
        for (int line = 1; line < 5 && start != std::string::npos; ++line) {
            start = text.find('\n', start);
            if (start != std::string::npos)
                ++start;
        }
        if (start != std::string::npos) {
            std::string l5 = text.substr(start, text.find('\n', start) - start);
            auto comma = l5.find(',');
            if (comma != std::string::npos)
                p.bbs_id = trim(l5.substr(comma + 1));
        }
    }
    return p;
}

QwkPacket read_qwk_file(const std::string& packet, const std::string& scratch) {
    // A number per call keeps files of an earlier packet out of the next one's folder.
    static int n = 0;
    std::string dir = scratch + "/unpacked" + std::to_string(++n);
    run_command("mkdir -p '" + dir + "' && unzip -qq -o '" + packet + "' -d '" + dir + "'");
    return read_qwk_dir(dir);
}

}  // namespace testsupport
