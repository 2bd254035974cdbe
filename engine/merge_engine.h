// The merge engine: one object per merge run holds everything the run's
// packets share (the duplicate set of the current conference, the open work
// file, the mark set, the counters, the packet header block, CRAP.BAD).
//
// A run, interactive or from an agenda:
//
//   MergeEngine engine(env, progress, config, names, {work_dir, today, dupe_check});
//   for the destination, then every source (each unpacked in its own dir):
//       engine.read_bbs_id(dir);
//       if (engine.packet_bbs_id() != config.bbs_id()) -> mismatch error
//       engine.set_has_krd(engine.has_krd() || MergeEngine::any_krd(env, dir));
//       engine.scan_personal(dir, messages_path);
//       engine.unpack_messages(messages_path, dir);   // last_ordinal() is its number
//   engine.leave_for_packing(dest_dir, names);  // the destination's mark files
//   PackResult r;
//   engine.pack_messages(dest_dir, dest_messages, r);
//
// Packets are numbered in the order they are unpacked: 0 the destination,
// 1.. the sources. Every message written to the new MESSAGES.DAT is reported
// with the packet it came from and its header's offsets there and in the new
// file.
//
// Every step that can fail returns a Status whose text is what the program
// shows for it ("Unable to access file: <path> (<reason>)"). After a failure
// the run is over: a progress begun by the step is left open with its last
// lines drawn, so that the failure can be shown over it, and the engine is
// only fit to be destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/buffered_file.h"
#include "engine/extended_headers.h"
#include "engine/number_set.h"
#include "engine/origin_record.h"
#include "engine/personal_index.h"
#include "engine/progress.h"
#include "engine/qwk.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "formats/status.h"

namespace weld {

struct MergeSetup {
    std::string work_dir;     // the work directory; a '/' is added when missing
    std::uint16_t today = 0;  // day number of the current date
    bool dupe_check = false;  // the control record's dupe_check is 'Y'
    // The run emptied the work directory before the engine started: its work
    // files are then opened by their exact names, never looked for.
    bool work_dir_emptied = false;
    // Whether pack_messages reports every message it writes (PackResult);
    // a run whose packets have no HEADERS.DAT or VOTING.DAT needs none.
    bool report_placements = true;
    // The most bytes of damaged packets' remainders one run keeps (in
    // CRAP.BAD, then at the end of the new MESSAGES.DAT); a remainder that
    // would pass it fails the run, which then replaces nothing.
    std::uint64_t max_damaged_bytes = std::uint64_t(64) << 20;
};

// One message as pack_messages wrote it: its packet (-1 when not known),
// its header's offsets there and in the new MESSAGES.DAT.
using PackedMessage = MessageOrigin;

struct PackResult {
    // In the order of the new MESSAGES.DAT: the placements HEADERS.DAT and
    // VOTING.DAT are rebuilt from, as they are.
    std::vector<PackedMessage> messages;
    // The new MESSAGES.DAT's size and CRC-32, taken as it was written.
    std::optional<ContentDigest> messages_digest;
};

// What became of one conference's messages in a run. Every message read is
// either kept or dropped for exactly one reason.
struct ConferenceTally {
    std::vector<std::uint32_t> read;  // per packet ordinal: 0 the destination
    std::uint32_t kept = 0;           // messages kept, as a reader lists them
    std::uint32_t votes = 0;          // vote and poll records kept: no index lists them
    std::uint32_t too_old = 0;
    std::uint32_t names = 0;    // refused by the names file
    std::uint32_t maximum = 0;  // beyond max_messages (all of them when it is 0)
    std::uint32_t duplicates = 0;
    std::uint32_t not_configured = 0;  // a conference the configuration does not hold
    std::uint32_t flagged = 0;         // status byte with bit 7 set
};

class MergeEngine {
  public:
    // Begins a run: counters at 0, the configuration's conference bits cleared.
    // Every call on the system goes through `env`; unpacking and packing
    // report through `progress`.
    MergeEngine(dos::Env& env, Progress& progress, BbsConfig& config, const NamesList& names,
                MergeSetup setup);
    ~MergeEngine();
    MergeEngine(const MergeEngine&) = delete;
    MergeEngine& operator=(const MergeEngine&) = delete;

    // Reads the BBS ID from line 5 of the packet's CONTROL.DAT (kept whole,
    // however long) into packet_bbs_id(). Fails when CONTROL.DAT cannot be read.
    [[nodiscard]] Status read_bbs_id(const std::string& packet_dir);
    const std::string& packet_bbs_id() const { return packet_bbs_id_; }

    // Whether the packets carry reader marks (".KRD" files).
    static bool any_krd(dos::Env& env, const std::string& dir);
    void set_has_krd(bool on) { has_krd_ = on; }
    bool has_krd() const { return has_krd_; }

    // Clears the personal marker (active-flag bit 3) of every message of the
    // packet and sets it on the messages PERSONAL.NDX names. Entries that do
    // not name a message header of this MESSAGES.DAT change nothing. The
    // next unpack_messages of the same file takes the markers as it reads
    // the headers; otherwise they are written into the file before the
    // engine does anything else, or when it ends.
    [[nodiscard]] Status scan_personal(const std::string& packet_dir,
                                       const std::string& messages_path);

    // Distributes the packet's messages over the work files, dropping what the
    // configuration, the names list and the duplicate rule refuse. Mark files
    // are looked for in `packet_dir`. The packet's ordinal is then
    // last_ordinal(). A damaged packet's
    // remainder is kept for the end of the new MESSAGES.DAT; that it cannot
    // be kept, or is more than the setup's max_damaged_bytes, is a failure.
    [[nodiscard]] Status unpack_messages(const std::string& messages_path,
                                         const std::string& packet_dir);
    int last_ordinal() const { return next_ordinal_ - 1; }
    // Why the packet last unpacked is damaged (a header that failed its
    // check, a message running past the end of MESSAGES.DAT), or empty.
    const std::string& damage() const { return damage_; }

    // Writes the new MESSAGES.DAT, the index files, PERSONAL.NDX and (with
    // marks) the mark files into `dest_dir`, each conference trimmed to its
    // maximum number of messages; deletes the work files it packed. The
    // result lists the messages written when the setup asks for them.
    // A work file or packet of the run that cannot be read back is a failure,
    // never a conference left out.
    [[nodiscard]] Status pack_messages(const std::string& dest_dir,
                                       const std::string& dest_messages, PackResult& result);
    // Files of `dir` (bare names, as they are spelled there) that the caller
    // would delete before packing into `dir`: the index and mark files an
    // unpacked packet brought. Packing deletes them at its end instead, and
    // writes each file of its own over the one of the same name in place,
    // which costs the file system far less than a file removed and created
    // again; the new packet is the same. A read-only one stays, as a
    // deletion of the caller's would leave it.
    void leave_for_packing(const std::string& dir, const std::vector<std::string>& names);
    // The caller writes `name` into `dir` itself before packing: a file left
    // for packing under that name, in any case, is deleted now, as it would
    // have been before.
    void clear_left(const std::string& dir, const std::string& name);
    void set_report_placements(bool on) { setup_.report_placements = on; }

    std::uint32_t run_total() const { return run_total_; }
    std::uint32_t run_dupes() const { return run_dupes_; }
    bool has_rd() const { return has_rd_; }
    const MessageHeader& first_block() const { return first_block_; }
    const std::optional<std::string>& crap_path() const { return crap_path_; }
    // Per conference number, what was read from each packet and what became
    // of it; complete once pack_messages has run.
    const std::map<int, ConferenceTally>& tallies() const { return tallies_; }

  private:
    // A message taken into a conference that had no work file from before:
    // its packet, the block its header starts at there, and its reader mark.
    // The packet's MESSAGES.DAT stays open until packing copies it out.
    struct Taken {
        std::uint64_t block : 46;
        std::uint64_t ordinal : 16;
        std::uint64_t marked : 1;
        std::uint64_t personal : 1;  // the personal marker as taken
    };
    // What the engine knows of one conference's messages in this run.
    struct WorkFileState {
        std::uint32_t count = 0;  // messages in the file, or taken
        // Taken by this run alone: the messages are listed in `taken`, and
        // no work file is written.
        bool own = false;
        NumberSet numbers;  // with the duplicate check on: the file's numbers
        std::vector<Taken> taken;
    };

    Status take_message(BufferedFile& input, const std::string& packet_dir, int ordinal,
                        std::uint64_t offset, std::uint32_t mark_index);
    Status open_work_file(int conference, const std::string& packet_dir);
    Status close_work_file();
    [[nodiscard]] Status load_marks(int conference, const std::string& packet_dir);
    Status save_remainder(BufferedFile& input);
    std::uint32_t count_messages(BufferedFile& file, NumberSet* numbers);
    void skip_message_text(BufferedFile& file);
    Status pack_conference(int conference, const std::string& dest_dir, BufferedFile& out,
                           BufferedFile& personal, std::uint64_t& out_pos, PackResult& result);
    // The remainders of the run's damaged packets, from CRAP.BAD, at out_pos.
    Status append_remainders(BufferedFile& out, std::uint64_t out_pos);
    // Packing of a conference whose messages were taken, not written to a
    // work file: each copied straight from its packet.
    Status pack_taken(int conference, WorkFileState& state, const std::string& dest_dir,
                      BufferedFile& out, BufferedFile& personal, std::uint64_t& out_pos,
                      PackResult& result);
    // The conference's index file created, and its mark set cleared; then
    // both written and closed.
    Status open_conference_files(int conference, const std::string& dest_dir, BufferedFile& index);
    Status close_conference_files(int conference, const std::string& dest_dir, BufferedFile& index);
    // Writes header_ as packing changes it: its index, mark and personal
    // entries, and its placement. False for a duplicate, which is dropped;
    // `unique`: the conference's messages are known to hold none (the run's
    // duplicate check took them), and none is looked for.
    bool place_header(int conference, ConferenceTally& counts, BufferedFile& index,
                      BufferedFile& personal, std::uint32_t& mark_index, std::uint64_t out_pos,
                      int origin, std::uint64_t origin_offset, PackResult& result,
                      bool unique = false);
    // The text blocks of the taken message `t` of packet `in` copied to
    // `out`. Where the packet ends inside the message, its last block is
    // repeated, as unpacking always took such a message: the header as taken
    // when it has no other.
    Status copy_text(BufferedFile& in, const Taken& t, int blocks, BufferedFile& out);
    // Reads the header of `t` from its packet into `h`, as unpacking took it.
    Status read_taken_header(BufferedFile& in, const Taken& t, MessageHeader& h);
    // The day number of header_'s date; messages of one day in a row share
    // one reading of it.
    std::uint16_t message_day();
    // The tally of the conference, made current for the packet `ordinal`.
    ConferenceTally& tally(int conference);
    // The packet's indexed messages of the conference counted so far.
    std::uint32_t& stretch_count(int conference);
    Status write_personal_marks(const std::string& personal_path);
    // A file left for packing (leave_for_packing).
    struct LeftFile {
        std::string name;
        bool read_only_stays = false;
    };
    // Opens the file at `path` for packing to write from its start: over a
    // file left there of that name, in place, when it is one that may be
    // written over; otherwise as `mode` opens it once the left file is gone.
    bool open_packed_file(BufferedFile& file, const std::string& path, BufferedFile::Mode mode,
                          int window);
    // Writes a whole mark set; 0, or the system's error number.
    int write_mark_file(const std::string& path, const std::vector<std::uint8_t>& set);
    void add_left(const std::string& dir, const std::string& name, bool read_only_stays);
    // Deletes a left file, unless it is read-only and stays.
    void delete_left(const std::string& dir, const LeftFile& left);
    // Deletes every file still left for packing.
    void delete_all_left();
    BufferedFile::Naming work_naming() const {
        return setup_.work_dir_emptied ? BufferedFile::Naming::exact
                                       : BufferedFile::Naming::case_blind;
    }
    // The progress told of header_'s message, with the counts so far.
    void report_message(int conference);
    // Ends the program for a file, with the system's error number (or the
    // last one).
    Status fail(Failure kind, const std::string& path, int err);

    dos::Env& env_;
    // Declared first: destroyed last, after the engine's files are closed.
    PersonalIndex personal_{env_};
    Progress& progress_;
    BbsConfig& config_;
    const NamesList& names_;
    MergeSetup setup_;

    std::uint32_t run_total_ = 0;
    std::uint32_t run_dupes_ = 0;
    std::uint32_t conference_total_ = 0;
    std::uint32_t conference_dupes_ = 0;
    int current_conference_ = -1;
    std::string work_path_;
    BufferedFile work_file_{env_};
    BufferedFile origin_file_{env_};  // the packet and offset of every work-file message
    std::unordered_map<int, WorkFileState> work_files_;
    // The packets' MESSAGES.DAT by ordinal, open while messages taken from
    // them wait for packing.
    std::vector<std::unique_ptr<BufferedFile>> packets_;
    std::array<std::uint8_t, 8> last_date_{};  // the date bytes last_day_ was read from
    std::uint16_t last_day_ = 0;
    bool have_last_day_ = false;
    WorkFileState* work_state_ = nullptr;  // the open work file's
    NumberSet stretch_numbers_;            // the duplicate check off: this stretch's numbers
    NumberSet* dupes_ = &stretch_numbers_;
    std::vector<std::uint8_t> mark_set_;
    bool mark_loaded_ = false;
    // The mark files of the packet being unpacked: their spellings (sorted)
    // by the name folded to small letters.
    std::unordered_map<std::string, std::vector<std::string>> mark_files_;
    std::unordered_map<int, std::uint32_t> stretch_counts_;
    std::uint32_t* stretch_count_ = nullptr;  // of stretch_conference_
    int stretch_conference_ = -1;
    MessageHeader first_block_;
    MessageHeader header_;
    MessageHeader scratch_;
    std::optional<std::string> crap_path_;
    bool crap_created_ = false;
    std::uint64_t crap_bytes_ = 0;  // the remainders kept so far
    bool has_krd_ = false;
    bool has_rd_ = false;
    std::string packet_bbs_id_;
    std::string damage_;
    int next_ordinal_ = 0;
    std::map<int, ConferenceTally> tallies_;
    std::string left_dir_;  // with its '/'
    // The files left for packing in left_dir_, by their names in small letters.
    std::unordered_map<std::string, std::vector<LeftFile>> left_;
    ConferenceTally* tally_ = nullptr;  // of tally_conference_, while unpacking
    int tally_conference_ = -1;
};

}  // namespace weld
