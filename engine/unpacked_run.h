// What a merge run's unpacking leaves for its packing: per conference the
// messages taken (or the work file written), the packets' MESSAGES.DAT kept
// open for the copies, the tallies, the header block and the damaged
// remainders kept in CRAP.BAD. Also the setup both steps run with and what
// both report their progress with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/env.h"
#include "engine/buffered_file.h"
#include "engine/number_set.h"
#include "engine/personal_index.h"
#include "engine/progress.h"
#include "engine/qwk.h"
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

    BufferedFile::Naming work_naming() const {
        return work_dir_emptied ? BufferedFile::Naming::exact : BufferedFile::Naming::case_blind;
    }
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

// A message taken into a conference that had no work file from before: its
// packet, the block its header starts at there, and its reader mark. The
// packet's MESSAGES.DAT stays open until packing copies it out.
struct TakenMessage {
    std::uint64_t block : 46;
    std::uint64_t ordinal : 16;
    std::uint64_t marked : 1;
    std::uint64_t personal : 1;  // the personal marker as taken
};

// The last messages taken into one conference, at most as many as it keeps:
// packing writes no other, so an older one only counts as beyond the
// maximum. Grows with the messages up to that bound, then each new message
// takes the place of the oldest.
class TakenList {
  public:
    void add(TakenMessage m, std::uint32_t keep) {
        if (list_.size() < keep) {
            if (list_.size() == list_.capacity())
                list_.reserve(std::min<std::size_t>(keep, list_.size() * 2 + 16));
            list_.push_back(m);
            return;
        }
        list_[oldest_] = m;
        oldest_ = oldest_ + 1 == list_.size() ? 0 : oldest_ + 1;
        ++passed_;
    }
    // Room for `more` messages beyond those held, within the bound: a
    // packet's index tells how many it brings.
    void reserve(std::size_t more, std::uint32_t keep) {
        const std::size_t wanted = std::min<std::size_t>(keep, list_.size() + more);
        if (wanted > list_.capacity())
            list_.reserve(wanted);
    }
    std::size_t size() const { return list_.size(); }
    // The i-th of the messages held, oldest first.
    const TakenMessage& operator[](std::size_t i) const {
        std::size_t at = oldest_ + i;
        return list_[at < list_.size() ? at : at - list_.size()];
    }
    // The messages taken before those held, which no place was left for.
    std::uint32_t passed() const { return passed_; }
    void clear() { *this = {}; }

  private:
    std::vector<TakenMessage> list_;
    std::size_t oldest_ = 0;
    std::uint32_t passed_ = 0;
};

// What the run knows of one conference's messages.
struct ConferenceWork {
    std::uint32_t count = 0;  // messages in the work file, or taken
    // Taken by this run alone: the messages are listed in `taken`, and no
    // work file is written.
    bool own = false;
    NumberSet numbers;  // with the duplicate check on: the conference's numbers
    TakenList taken;
};

struct UnpackedRun {
    std::unordered_map<int, ConferenceWork> conferences;
    // The packets' MESSAGES.DAT by ordinal, open while messages taken from
    // them wait for packing.
    std::vector<std::unique_ptr<BufferedFile>> packets;
    std::map<int, ConferenceTally> tallies;
    MessageHeader first_block;             // of the packet unpacked last that has one
    std::optional<std::string> crap_path;  // the damaged remainders, when any
    bool has_krd = false;                  // the packets carry reader marks

    // The tally of the conference; the one asked for last is found at once.
    ConferenceTally& tally(int conference) {
        if (!tally_ || conference != tally_conference_) {
            tally_ = &tallies[conference];  // map nodes stay where they are
            tally_conference_ = conference;
        }
        return *tally_;
    }

  private:
    ConferenceTally* tally_ = nullptr;
    int tally_conference_ = -1;
};

// What both steps of a run work with: the system, where they report, the
// run's setup, the personal index and what unpacking leaves for packing.
struct RunParts {
    dos::Env& env;
    Progress& progress;
    const MergeSetup& setup;
    PersonalIndex& personal;
    UnpackedRun& run;
};

// The counts a step reports with every message.
struct StepCounts {
    std::uint32_t conference_total = 0;
    std::uint32_t conference_dupes = 0;
    std::uint32_t run_total = 0;
    std::uint32_t run_dupes = 0;

    void begin_conference() { conference_total = conference_dupes = 0; }
    void count_message() {
        ++conference_total;
        ++run_total;
    }
    void count_duplicate() {
        ++conference_dupes;
        ++run_dupes;
    }
    // The progress told of the message `h` of `conference`.
    void report(Progress& progress, const MessageHeader& h, int conference) const;
};

// The step ends in a failure of a file: the progress is told, and the
// failure given back.
Status stop_step(Progress& progress, Failure kind, const std::string& path, int err);

}  // namespace weld
