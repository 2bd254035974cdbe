// PERSONAL.NDX both ways: the markers an unpacked packet's index sets, and
// the new packet's entries and their marks.
#include "engine/personal_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/names.h"
#include "engine/buffered_file.h"
#include "engine/header_walk.h"
#include "formats/bytes.h"
#include "formats/text_reader.h"
#include "services/text.h"

namespace weld {

// Block numbers count from 1, so block 2 gives 2 * 128 - 128 = 128, the second block of the file.
long long index_record_offset(const std::uint8_t* record, bool has_rd) {
    if (has_rd)
        return (long long)get_le32(record);
    std::uint64_t block = msbin_to_long(record);
    if (block == 0)
        return -(long long)kBlockSize;
    // A saturated block number times 128 would overflow a signed 64-bit value; 2^50 * 128 = 2^57
    // still fits.
    if (block > (std::uint64_t(1) << 50))
        return (long long)1 << 57;  // far beyond any file: never a header
    return (long long)block * 128 - 128;
}

// A destructor cannot return the status, so a caller that must know of a failure calls write_held
// itself first.
PersonalIndex::~PersonalIndex() {
    (void)write_held();
}

Status PersonalIndex::scan(const std::string& packet_dir, const std::string& messages_path,
                           bool has_rd) {
    // The assignment to held_ at the end would discard markers still waiting for an earlier
    // packet.
    if (Status written = write_held(); !written.ok())
        return written;
    std::string dir = dos::with_slash(packet_dir);
    // The offsets PERSONAL.NDX names, sorted.
    std::vector<long long> personal;
    bool have_index = false, read_failed = false;
    {
        BufferedFile index(env_);
        // A missing index is no error: the list stays empty, and applying it clears the marker on
        // each header it is given.
        if (index.open(dir + "PERSONAL.NDX", BufferedFile::read_only, 4096)) {
            have_index = true;
            std::uint8_t entry[IndexEntry::kSize];
            for (;;) {
                long r = index.read(entry, sizeof entry);
                if (r <= 0) {
                    read_failed = r < 0;
                    break;
                }
                personal.push_back(index_record_offset(entry, has_rd));
                if (index.eof())
                    break;
            }
            index.close();
        }
    }
    if (read_failed)
        warnings_.push_back(std::string("Read Failed! : ") + std::strerror(errno));
    // apply steps forward through the offsets and searches them by halves, so both need ascending
    // order; duplicates do no harm.
    std::sort(personal.begin(), personal.end());

    {
        BufferedFile messages(env_);
        // Opened only to learn whether the markers could be written later. Without an index, a
        // file that cannot be opened is no failure and nothing is held.
        if (!messages.open(messages_path, BufferedFile::read_write, kSequentialWindow)) {
            if (have_index)
                return Status::failure(Failure::open, "Unable to access file: " + messages_path,
                                       messages_path, errno);
            return {};
        }
    }
    // Applied by the unpacking of this file, in its walk over the headers;
    // written into the file when no unpacking takes it.
    held_ = PersonalMarkers{messages_path, std::move(personal)};
    return {};
}

Status PersonalIndex::take(const std::string& messages_path,
                           std::optional<PersonalMarkers>& markers) {
    // Emptied first, so that the swap leaves held_ empty and write_held then has nothing to do.
    // The paths are compared as spelled.
    markers.reset();
    if (held_ && held_->messages_path == messages_path)
        markers.swap(held_);
    return write_held();
}

bool PersonalMarkers::apply(MessageHeader& h, long long offset) {
    // The cursor has gone past this offset, so it is found again. With offsets 128, 640, 1280 and
    // next at 2, asking for 640 sets it back to 1.
    if (next > 0 && offsets[next - 1] >= offset)
        next =
            std::size_t(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
    while (next < offsets.size() && offsets[next] < offset)
        ++next;
    // Cleared before the test, so a marker the index does not confirm is lost: 0xE9 becomes 0xE1
    // unless the offset is listed.
    std::uint8_t active = h.active_flag() & ~MessageHeader::kPersonalBit;
    if (next < offsets.size() && offsets[next] == offset)
        active |= MessageHeader::kPersonalBit;
    bool changed = active != h.active_flag();
    h.set_active_flag(active);
    return changed;
}

Status PersonalIndex::write_held() {
    if (!held_)
        return {};
    // Taken out of held_ before any file work, so a failure drops these markers and the destructor
    // does not try them again.
    PersonalMarkers pending = std::move(*held_);
    held_.reset();
    BufferedFile messages(env_);
    if (!messages.open(pending.messages_path, BufferedFile::read_write, kSequentialWindow))
        return Status::failure(Failure::open, "Unable to access file: " + pending.messages_path,
                               pending.messages_path, errno);
    // The walk unpacking makes: the marker comes out set exactly on the
    // messages the index lists.
    MessageHeader h;
    HeaderWalk walk(messages, HeaderWalk::Kind::packet);
    while (walk.next(h)) {
        // Only a header whose marker changed is written back, as a whole block at its own offset.
        if (pending.apply(h, walk.offset())) {
            messages.seek(walk.offset());
            messages.write(h.data(), kBlockSize);
        }
    }
    // The writes in the loop are not checked one by one; their failure is reported here.
    if (!messages.close())
        return Status::failure(Failure::write, "Unable to access file: " + pending.messages_path,
                               pending.messages_path, messages.error());
    return {};
}

// The set grows before the bit is set, because set_bit ignores an index beyond the end. The ninth
// entry (count_ 8) goes to bit 0 of byte 1.
void PersonalIndex::add_entry(bool marked) {
    // PERSONAL.KRD takes the mark as the header carries it out.
    marks_.resize(mark_set_size(count_ + 1), 0);
    if (marked)
        set_bit(count_, marks_);
    ++count_;
}

const std::vector<std::uint8_t>& PersonalIndex::marks() {
    // With no entry added this still gives one zero byte. The reference shows later changes by
    // add_entry and begin_new.
    marks_.resize(mark_set_size(count_), 0);
    return marks_;
}

}  // namespace weld
