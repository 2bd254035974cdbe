// fuzz_seeds DIR: writes the seed inputs of every fuzz target into DIR/<target>/,
// made with the project's packet writer and archiver.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/names.h"
#include "engine/packetgen/packetgen.h"
#include "formats/bbs_config.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
namespace pg = weld::packetgen;

namespace {

// The output folder; main sets it before the first call of seed.
std::string root;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(dos::join(root, target));
    weldfuzz::write_file(dos::join(dos::join(root, target), name), bytes);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The packets the seeds are made of: plain, with personal mail and marks,
// with right-justified numbers and a wrong block count.
std::vector<pg::Packet> packets() {
    std::vector<pg::Packet> list;
    pg::Options o;
    o.conferences = 3;
    o.messages = 12;
    o.max_lines = 4;
    o.date = "01-30-26";
    list.push_back(pg::generate(o));
    // The options carry over from packet to packet: conferences, line limit and date stay, and
    // only what is assigned again differs.
    o.personal_every = 3;
    o.seed = 7;
    pg::Packet marked = pg::generate(o);
    marked.write_krd = true;
    // Every other message from the first: of twelve, indexes 0, 2, 4, 6, 8 and 10.
    for (std::size_t i = 0; i < marked.messages.size(); i += 2)
        marked.messages[i].marked = true;
    list.push_back(marked);
    o.personal_every = 0;
    o.messages = 6;
    o.seed = 3;
    // The changes below reach index 4, so this packet needs at least five messages; six are asked
    // for.
    pg::Packet odd = pg::generate(o);
    odd.messages[1].right_justified = true;
    odd.messages[2].blocks_override = 9;
    odd.messages[3].status = '*';
    odd.messages[4].active = 0xE2;
    list.push_back(odd);
    return list;
}

// The files of a written packet, by upper-case name.
std::map<std::string, std::string> packet_files(const pg::Packet& p, const std::string& dir) {
    // The same folder serves one packet after another; a file left from the last one would be read
    // as part of this one.
    fs::remove_all(dir);
    pg::write_packet(p, dir);
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // The cast matters: toupper is undefined for a negative char other than EOF.
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        files[name] = read_file(e.path());
    }
    return files;
}

std::string archive_of(const std::map<std::string, std::string>& files, const std::string& format,
                       const std::string& scratch) {
    // Any format not named here becomes a tar; "tar.gz" takes that branch too and then gets the
    // gzip filter. The entries go in by name order, as the map holds them.
    archive* a = archive_write_new();
    if (format == "zip")
        archive_write_set_format_zip(a);
    else if (format == "7zip")
        archive_write_set_format_7zip(a);
    else if (format == "cpio")
        archive_write_set_format_cpio_newc(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (format == "tar.gz")
        archive_write_add_filter_gzip(a);
    std::string path = dos::join(scratch, "archive");
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const auto& [name, data] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // Set before the header is written, since formats such as tar and cpio store the size
        // ahead of the data.
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_entry_set_mtime(e, 1769860800, 0);
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    // Closing writes what is still buffered and the archive's end, so the file is read back only
    // after it.
    archive_write_close(a);
    archive_write_free(a);
    return read_file(path);
}

void engine_seeds(const std::vector<pg::Packet>& list, const std::string& scratch) {
    // The order must stay that of kFiles in the engine target, which tells the parts apart by
    // position alone.
    const char* const order[] = {"MESSAGES.DAT", "PERSONAL.NDX", "001.NDX",
                                 "001.KRD",      "PERSONAL.KRD", "CONTROL.DAT"};
    int n = 0;
    for (const auto& p : list) {
        auto files = packet_files(p, dos::join(scratch, "packet"));
        std::vector<std::string> parts;
        // A file the packet lacks becomes an empty part through operator[], which keeps the later
        // parts in their places.
        for (const char* name : order)
            parts.push_back(files[name]);
        seed("engine", "packet" + std::to_string(++n), weldfuzz::join_parts(parts));
        // MESSAGES.DAT alone is fewer parts than the target's six files, so the target adds its
        // own CONTROL.DAT.
        seed("engine", "messages" + std::to_string(n), files["MESSAGES.DAT"]);
    }
}

void headers_seeds() {
    pg::Options o;  // the generated packet of the target itself
    // These three values must match generated_offsets in the headers target, or the sections below
    // may name offsets its messages do not have.
    o.conferences = 3;
    o.messages = 12;
    o.max_lines = 4;
    std::vector<std::uint64_t> offsets;
    pg::Packet p = pg::generate(o);
    pg::messages_dat(p, &offsets);
    // Lower-case hex without prefix or leading zeros: 128 gives "80", the section name written out
    // below.
    auto hex = [](std::uint64_t v) {
        char b[24];
        std::snprintf(b, sizeof b, "%llx", (unsigned long long)v);
        return std::string(b);
    };
    std::string headers = "; extended headers\r\n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const auto& m = p.messages[i];
        headers += "[" + hex(offsets[i]) + "]\r\nTo: " + m.to + "\r\nSender: " + m.from +
                   "\r\nSubject: " + m.subject + " and a subject longer than its field\r\n";
        // Indexes 1, 5 and 9 of twelve; the target places only odd indexes in its merge, so these
        // sections belong to messages it keeps.
        if (i % 4 == 1)
            headers += "Utf8 = true\r\n";
    }
    seed("headers", "headers", headers);
    // Section 80 stands twice with different To lines, which gives the target's duplicate test a
    // repeated name.
    seed("headers", "repeated",
         "[80]\nTo: A\n[80]\nTo: B\n[zz]\nnot hex\n[" + hex(offsets[1]) + "]\rSubject: lone CR\n");
    seed("headers", "voting", "[" + hex(offsets[2]) + "]\nPoll: Which?\nAnswer 1: Yes\n");
}

void config_seeds() {
    weld::BbsConfig c = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(c, 9);
    auto bytes = weld::encode_bbs_config(c);
    std::string current(bytes.begin(), bytes.end());
    seed("config", "current", current);
    // The second part becomes DEMO.NMS in the target: a name without conferences, one with two,
    // and the everyone line in mixed case.
    seed("config", "with-names",
         weldfuzz::join_parts({current, "JANE DOE\r\nSYSOP,1,2\r\nEveryOne,0,3\r\n"}));
    // The header is unchanged, but only six bytes follow it.
    seed("config", "short-table", current.substr(0, weld::BbsConfig::kHeaderSize + 6));
    // The two zero bytes are built by count, because a literal of them would be appended as an
    // empty C string. Index 18 below lies inside the string only if the signature has at least 17
    // characters.
    std::string old = std::string(weld::kOldConfigSignature) + std::string(2, '\0');
    old[18] = 3;
    old += std::string(12, '\x05');
    seed("config", "old", old);
}

void text_seeds(const std::vector<pg::Packet>& list, const std::string& scratch) {
    // The thirty Ns exceed the 25 characters a name may have. "after" is a literal of its own
    // because its first two letters would otherwise be read as more hex digits of \x1A.
    seed("names", "names",
         "JANE DOE\r\nSYSOP,1,2,3\r\nEveryOne,0,3,,5\r\n" + std::string(30, 'N') +
             ",1\r\n  spaced  ,  7 \n\x1A" + "after");
    seed("names", "empty-items", ",,,\r\nX,\r\nY,1,\r\nEVERYONE\r\n");
    int n = 0;
    for (const auto& p : list) {
        auto files = packet_files(p, dos::join(scratch, "packet"));
        // The index goes second, where the target expects 001.NDX; if the packet has none, the
        // part is empty and so is the file the target writes.
        seed("control_dat", "control" + std::to_string(++n),
             weldfuzz::join_parts({files["CONTROL.DAT"], files["001.NDX"]}));
    }
    seed("agenda", "agenda",
         "L  WELDPACK.LOG\r\nC  DEMO.CFG\r\nD  DEMO.QWK\r\nS  DEMO.QW1\r\nSK /p/DEMO.QW2\r\nB\r\n"
         "d  OTHER.QWK\nsk other.qw1\nb\n");
    // Only the first line ends in CR LF; the two later CRs have no LF after them.
    seed("agenda", "long-lines",
         std::string(250, 'S') + "\r\n" + std::string(99, 'x') + "\rCR\r\x1A");
}

void weldunzip_seeds(const std::vector<pg::Packet>& list, const std::string& scratch) {
    // The second packet, the one with personal mail and marks; each format gets the same files, so
    // only the container differs.
    auto files = packet_files(list[1], dos::join(scratch, "packet"));
    for (std::string format : {"zip", "tar", "tar.gz", "7zip", "cpio"})
        seed("weldunzip", format, archive_of(files, format, scratch));
    // The last two names with "messages.dat" differ only in folder and case, and each entry holds
    // its own letter, which tells them apart once unpacked.
    seed("weldunzip", "hostile",
         archive_of({{"../UP.DAT", "x"},
                     {"/ABS.DAT", "y"},
                     {"sub/MESSAGES.DAT", "z"},
                     {"messages.dat", "w"},
                     {"A\x1B.DAT", "e"}},
                    "tar", scratch));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    root = argv[1];
    // Whatever the named folder held before is deleted, so it must not be one with other contents.
    fs::remove_all(root);
    fs::create_directories(root);
    std::string scratch = dos::join(root, ".scratch");
    fs::create_directories(scratch);
    auto list = packets();
    engine_seeds(list, scratch);
    headers_seeds();
    config_seeds();
    text_seeds(list, scratch);
    weldunzip_seeds(list, scratch);
    // The work folder lies inside the output and must go, so that only the targets' folders remain
    // there.
    fs::remove_all(scratch);
    return 0;
}
