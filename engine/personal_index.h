// PERSONAL.NDX both ways. Before a packet's messages are taken, the markers
// its index sets (active-flag bit 3 on exactly the messages it lists), held
// until the unpacking of that MESSAGES.DAT applies them as it reads each
// header, or written into the file when none does. While the new packet is
// packed, the entries of its PERSONAL.NDX and the mark of each, for
// PERSONAL.KRD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "engine/qwk.h"
#include "formats/status.h"

namespace weld {

// The markers one packet's PERSONAL.NDX sets on its MESSAGES.DAT.
struct PersonalMarkers {
    std::string messages_path;
    std::vector<long long> offsets;  // the header offsets the index names, sorted
    std::size_t next = 0;            // the first offset not below the last asked for
    // Sets the header's marker as the index says; true when it changed.
    // Headers asked for in the order of the file cost one step each.
    bool apply(MessageHeader& h, long long offset);
};

class PersonalIndex {
  public:
    explicit PersonalIndex(dos::Env& env) : env_(env) {}
    // Markers no unpacking took are written, as far as they can be.
    ~PersonalIndex();
    PersonalIndex(const PersonalIndex&) = delete;
    PersonalIndex& operator=(const PersonalIndex&) = delete;

    // Reads `packet_dir`'s PERSONAL.NDX (its records byte offsets when
    // `has_rd`, else block numbers) for `messages_path`; markers still held
    // for another file are written into it first. Entries that name no
    // message header change nothing. Fails when the index is there but
    // MESSAGES.DAT cannot be opened for writing.
    [[nodiscard]] Status scan(const std::string& packet_dir, const std::string& messages_path,
                              bool has_rd);
    // The markers held for `messages_path`, for its unpacking to apply; any
    // held for another file are written into it first.
    [[nodiscard]] Status take(const std::string& messages_path,
                              std::optional<PersonalMarkers>& markers);
    // Writes the markers held, if any, into their file.
    [[nodiscard]] Status write_held();
    // What could not be read of the packets' indexes ("Read Failed! : " and
    // the system's reason), one a scan: the run went on with the entries
    // read before, and the program shows or logs each.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The new packet's index: begun empty, one entry at a time.
    void begin_new() {
        marks_.clear();
        count_ = 0;
    }
    void add_entry(bool marked);
    // The mark set of the entries added, one bit each.
    const std::vector<std::uint8_t>& marks();

  private:
    dos::Env& env_;
    std::optional<PersonalMarkers> held_;
    std::vector<std::string> warnings_;
    std::vector<std::uint8_t> marks_;
    std::uint32_t count_ = 0;
};

// The byte offset of the message an index record names: the record as a
// 32-bit byte offset when the packet holds "*.RD" files, else its MBF block
// number, computed wide: block 0 gives -128, a garbage exponent an offset far
// beyond any file.
long long index_record_offset(const std::uint8_t* record, bool has_rd);

}  // namespace weld
