// A directory tree in which the real weldpack runs as a user runs it:
// DEST/, SOURCE/, WORK/ and CFG/ beside WELDPACK.CTL, packets zipped with
// the project's weldzip, and the built programs first on PATH. Shared by the
// end-to-end tests of whole merges.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/packetgen/packetgen.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"

namespace e2e {

class MergeTree {
  public:
    // Creates the four directories and a WELDPACK.CTL with the default
    // directories and commands, duplicate checking on.
    MergeTree();

    const std::string& root() const { return t_.path(); }
    std::string file(const std::string& name) const { return t_.file(name); }

    // CFG/<name>: a configuration of `bbs_id` for conferences 0 to `last`,
    // every one with the same limits.
    void write_config(const std::string& bbs_id, int last, std::uint16_t max_messages,
                      std::uint16_t max_age_days, const std::string& name);
    // Writes the packet's files into a scratch folder and zips them to `target`.
    void make_packet(const weld::packetgen::Packet& p, const std::string& target);
    // Zips every file of `dir` to `target` with weldzip.
    void zip_dir(const std::string& dir, const std::string& target) const;
    // A corpus entry (a packet file, or a folder of packet files that is
    // zipped) placed as `target`. False when the corpus is absent.
    bool corpus_packet(const std::string& corpus_name, const std::string& target);
    // A scratch folder of its own below the tree.
    std::string scratch();

    // PATH with the built programs first.
    static std::string path_with_programs();
    // The environment a test gives weldpack.
    std::vector<std::pair<std::string, std::string>> env() const;

    // Runs weldpack with the agenda lines (written to AGENDA.TXT, CR LF) and
    // no terminal; its exit code. The output goes to `output` when given.
    int run_agenda(const std::vector<std::string>& lines, std::string* output = nullptr) const;

  private:
    testsupport::TempDir t_;
    int scratch_ = 0;
};

// A message as the tests compare it across packets.
struct MessageKey {
    int conference;
    std::string number, subject, to, text;
    auto operator<=>(const MessageKey&) const = default;
};
MessageKey key_of(const testsupport::QwkMessage& m);
// The messages of a packet per conference, in packet order.
std::map<int, std::vector<MessageKey>> keys_by_conference(const testsupport::QwkPacket& p);

// Every problem of a merged packet unpacked in `dir`: index records that do
// not point at their headers, and HEADERS.DAT or VOTING.DAT sections that do
// not belong to their messages. Empty when the packet is sound.
std::vector<std::string> packet_problems(const std::string& dir);

// What the merge rules keep: the destination's messages, then the source's
// that do not repeat a message number of the same conference; with
// `keep_last` above 0 each conference keeps only its last `keep_last`.
std::map<int, std::vector<MessageKey>> expected_merge(const testsupport::QwkPacket& dest,
                                                      const testsupport::QwkPacket& source,
                                                      std::size_t keep_last = 0);
// The messages PERSONAL.NDX lists, sorted.
std::vector<MessageKey> personal_keys(const testsupport::QwkPacket& p);

// The letters per conference that MultiMail lists for the packet, or
// nothing when it is not installed (said on standard output).
std::optional<std::map<int, int>> reader_totals(const std::string& packet,
                                                const std::string& scratch);
// Opens the packet in MultiMail, when it is installed, and expects its area
// list to show these counts: every conference with its number of letters,
// every other one empty, and the Personal area with `personal` letters.
void expect_reader_counts(const std::string& packet, const std::map<int, int>& letters,
                          std::size_t personal, const std::string& scratch);
// The same, every expected message one letter.
void expect_reader_counts(const std::string& packet,
                          const std::map<int, std::vector<MessageKey>>& expected,
                          std::size_t personal, const std::string& scratch);

// Line `n` (from 1) of the CONTROL.DAT in `dir`, without its line end.
std::string control_line(const std::string& dir, int n);

// Unpacks a packet file with the system's unzip into a new folder under
// `scratch`; the folder's path.
std::string unzip_packet(const std::string& packet, const std::string& scratch);

}  // namespace e2e
