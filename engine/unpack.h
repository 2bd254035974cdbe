// Unpacking: each packet's messages read once, by their headers, and what
// the configuration, the names list and the duplicate rule keep taken into
// the run, conference by conference. A conference the run alone fills keeps
// its messages in their packets, listed in memory (TakenList); one whose work
// file a run before left gets the messages written to its work files
// (NNN.MSG, and their origins in NNN.ORG).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/env.h"
#include "engine/buffered_file.h"
#include "engine/number_set.h"
#include "engine/personal_index.h"
#include "engine/progress.h"
#include "engine/qwk.h"
#include "engine/unpacked_run.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "formats/status.h"

namespace weld {

class Unpacker {
  public:
    // Takes into `run`; the markers of the packets' PERSONAL.NDX come from
    // `personal`. Every conference it takes a message into is set in the
    // configuration's conference bits.
    Unpacker(const RunParts& parts, BbsConfig& config, const NamesList& names);
    ~Unpacker();
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    // Takes the messages of `messages_path`, with its mark files looked for
    // in `packet_dir`. The packet's ordinal is then last_ordinal(). A damaged
    // packet's remainder is kept for the end of the new MESSAGES.DAT; that it
    // cannot be kept, or is more than the setup's max_damaged_bytes, is a
    // failure.
    [[nodiscard]] Status unpack_messages(const std::string& messages_path,
                                         const std::string& packet_dir);
    int last_ordinal() const { return next_ordinal_ - 1; }
    // Why the packet last unpacked is damaged, or empty.
    const std::string& damage() const { return damage_; }
    const StepCounts& counts() const { return counts_; }
    // Closes the work files a failed unpacking left open; a failure to close
    // one that was written is the run's.
    [[nodiscard]] Status finish() { return close_work_file(); }

  private:
    // Opens the packet's MESSAGES.DAT, kept open for packing.
    Status open_packet(const std::string& messages_path, int ordinal, BufferedFile*& input);
    // The packet's mark files, by one listing.
    [[nodiscard]] Status list_mark_files(const std::string& marks_dir);
    // The rule that refuses header_'s message, as the tally's counter of its
    // reason, or null when every rule takes it.
    std::uint32_t* refusal(const ConferenceEntry* entry, ConferenceTally& counts);
    // Why the walk stopped before the packet's end, or nothing.
    static std::string damage_at(const class HeaderWalk& walk);
    // Keeps the remainder from the walk's stop to the end, within the run's
    // bound.
    Status keep_remainder(const std::string& messages_path, BufferedFile& input,
                          std::uint64_t offset);
    Status take_message(BufferedFile& input, const std::string& packet_dir, int ordinal,
                        std::uint64_t offset, std::uint32_t mark_index, std::uint32_t keep);
    // Writes the message to the conference's work file, with its origin.
    Status write_to_work_file(BufferedFile& input, int ordinal, std::uint64_t offset);
    Status open_work_file(int conference, const std::string& packet_dir, std::uint32_t keep);
    Status close_work_file();
    // The conference's marks in the packet, and the count of its index
    // records when its size was looked up for them (else 0).
    [[nodiscard]] Status load_marks(int conference, const std::string& packet_dir,
                                    std::uint64_t& indexed);
    Status save_remainder(BufferedFile& input);
    std::uint32_t count_messages(BufferedFile& file, NumberSet* numbers);
    // The day number of header_'s date; messages of one day in a row share
    // one reading of it.
    std::uint16_t message_day();
    // The packet's indexed messages of the conference counted so far.
    std::uint32_t& stretch_count(int conference);
    Status fail(Failure kind, const std::string& path, int err) {
        return stop_step(parts_.progress, kind, path, err);
    }

    RunParts parts_;
    BbsConfig& config_;
    NamesJudge names_;

    StepCounts counts_;
    int current_conference_ = -1;
    std::string work_path_;
    BufferedFile work_file_{parts_.env};
    BufferedFile origin_file_{parts_.env};     // the packet and offset of every work-file message
    std::array<std::uint8_t, 8> last_date_{};  // the date bytes last_day_ was read from
    std::uint16_t last_day_ = 0;
    bool have_last_day_ = false;
    ConferenceWork* work_state_ = nullptr;  // the open conference's
    NumberSet stretch_numbers_;             // the duplicate check off: this stretch's numbers
    NumberSet* dupes_ = &stretch_numbers_;
    std::vector<std::uint8_t> mark_set_;
    bool mark_loaded_ = false;
    // The mark files of the packet being unpacked: their spellings (sorted)
    // by the name folded to small letters.
    std::unordered_map<std::string, std::vector<std::string>> mark_files_;
    std::unordered_map<int, std::uint32_t> stretch_counts_;
    std::uint32_t* stretch_count_ = nullptr;  // of stretch_conference_
    int stretch_conference_ = -1;
    MessageHeader header_;
    MessageHeader scratch_;
    std::uint64_t crap_bytes_ = 0;  // the remainders kept so far
    std::string damage_;
    int next_ordinal_ = 0;
};

}  // namespace weld
