// Packing: what a run unpacked becomes the new MESSAGES.DAT with its index
// files, PERSONAL.NDX and (with marks) the mark files, each conference
// keeping at most its last max_messages messages. The messages a conference
// took stay in their packets until they are copied out here; those of a work
// file from before are read back from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/env.h"
#include "engine/buffered_file.h"
#include "engine/extended_headers.h"
#include "engine/number_set.h"
#include "engine/personal_index.h"
#include "engine/progress.h"
#include "engine/qwk.h"
#include "engine/unpacked_run.h"
#include "formats/bbs_config.h"
#include "formats/status.h"

namespace weld {

// One message as packing wrote it: its packet (-1 when not known), its
// header's offsets there and in the new MESSAGES.DAT.
using PackedMessage = MessageOrigin;

struct PackResult {
    // In the order of the new MESSAGES.DAT: the placements HEADERS.DAT and
    // VOTING.DAT are rebuilt from, as they are.
    std::vector<PackedMessage> messages;
    // The new MESSAGES.DAT's size and CRC-32, taken as it was written.
    std::optional<ContentDigest> messages_digest;
};

class Packer {
  public:
    // Packs from `run`; the new PERSONAL.NDX's marks are kept in `personal`.
    Packer(const RunParts& parts, const BbsConfig& config);
    ~Packer();
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    // Writes the new packet's files into `dest_dir` and `dest_messages`;
    // deletes the work files it packed. The result lists the messages
    // written when the setup asks for them. A work file or packet of the
    // run that cannot be read back is a failure, never a conference left
    // out.
    [[nodiscard]] Status pack_messages(const std::string& dest_dir,
                                       const std::string& dest_messages, PackResult& result);
    // Files of `dir` (bare names, as they are spelled there) that the caller
    // would delete before packing into `dir`. Packing deletes them at its
    // end instead, and writes each file of its own over the one of the same
    // name in place; a read-only one stays, as a deletion of the caller's
    // would leave it.
    void leave_for_packing(const std::string& dir, const std::vector<std::string>& names);
    // The caller writes `name` into `dir` itself before packing: a file left
    // for packing under that name, in any case, is deleted now.
    void clear_left(const std::string& dir, const std::string& name);
    const StepCounts& counts() const { return counts_; }

  private:
    // The new MESSAGES.DAT, its header block first.
    Status pack_all(const std::string& dir, const std::string& dest_messages,
                    BufferedFile& personal, PackResult& result);
    // How many messages the new packet can hold at most; the duplicate
    // check's numbers, of no more use, given back.
    std::size_t most_messages();
    Status pack_conference(int conference, const std::string& dest_dir, BufferedFile& out,
                           BufferedFile& personal, std::uint64_t& out_pos, PackResult& result);
    // Packing of a conference whose messages came to a work file.
    Status pack_work_file(int conference, const ConferenceWork* known, const std::string& dest_dir,
                          BufferedFile& out, BufferedFile& personal, std::uint64_t& out_pos,
                          PackResult& result);
    // The work file's messages from its current place on, each whose header
    // place_header takes copied to `out`.
    Status copy_work_messages(int conference, ConferenceTally& counts, BufferedFile& index,
                              BufferedFile& personal, BufferedFile& out, std::uint64_t& out_pos,
                              PackResult& result);
    // The work file's next origin record, or none.
    PackedMessage next_origin();
    // The remainders of the run's damaged packets, from CRAP.BAD, at out_pos.
    Status append_remainders(BufferedFile& out, std::uint64_t out_pos);
    // Packing of a conference whose messages were taken, not written to a
    // work file: each copied straight from its packet.
    Status pack_taken(int conference, ConferenceWork& state, const std::string& dest_dir,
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
    Status copy_text(BufferedFile& in, const TakenMessage& t, int blocks, BufferedFile& out);
    // Reads the header of `t` from its packet into `h`, as unpacking took it.
    Status read_taken_header(BufferedFile& in, const TakenMessage& t, MessageHeader& h);
    Status write_personal_marks(const std::string& personal_path);
    void skip_message_text(BufferedFile& file);
    std::uint32_t count_messages(BufferedFile& file);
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
    // Takes the file left under `path`'s name, if any, out of the list: other
    // spellings deleted, the same one opened to be written over. True when
    // `file` is open; otherwise the left file is gone.
    bool open_left_file(BufferedFile& file, const std::string& path, int window);
    // The existing file `real` (its name as found) deleted when it is not the
    // packet's own (a link, a second name of another file), so nothing is
    // written through it. True when it was deleted.
    bool remove_foreign(const std::string& real);
    // Writes a whole mark set; 0, or the system's error number.
    int write_mark_file(const std::string& path, const std::vector<std::uint8_t>& set);
    void add_left(const std::string& dir, const std::string& name, bool read_only_stays);
    // Deletes a left file, unless it is read-only and stays.
    void delete_left(const std::string& dir, const LeftFile& left);
    // Deletes every file still left for packing.
    void delete_all_left();
    Status fail(Failure kind, const std::string& path, int err) {
        return stop_step(parts_.progress, kind, path, err);
    }

    RunParts parts_;
    const BbsConfig& config_;

    StepCounts counts_;
    BufferedFile work_file_{parts_.env};
    BufferedFile origin_file_{parts_.env};
    NumberSet stretch_numbers_;  // the numbers of the conference being packed
    std::vector<std::uint8_t> mark_set_;
    MessageHeader header_;
    MessageHeader scratch_;
    std::string left_dir_;  // with its '/'
    // The files left for packing in left_dir_, by their names in small letters.
    std::unordered_map<std::string, std::vector<LeftFile>> left_;
};

}  // namespace weld
