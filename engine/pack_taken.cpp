// Packing of the conferences whose messages stayed in their packets: each
// kept message is read from its packet's MESSAGES.DAT, changed as unpacking
// took it, and copied out with its text.
#include <algorithm>
#include <cerrno>

#include "engine/pack.h"

namespace weld {

Status Packer::read_taken_header(BufferedFile& in, const TakenMessage& t, MessageHeader& h) {
    const auto offset = (long long)(t.block * kBlockSize);
    if (in.seek(offset) != offset)
        return fail(Failure::read, in.path(), errno);
    if (long r = in.read(h.data(), kBlockSize); r != long(kBlockSize))
        return fail(Failure::read, in.path(), r < 0 ? errno : EIO);
    fix_old_style_conference(h.data());
    h.set_mark_flag(t.marked ? 1 : 0);
    std::uint8_t active = h.active_flag() & ~MessageHeader::kPersonalBit;
    h.set_active_flag(t.personal ? active | MessageHeader::kPersonalBit : active);
    return {};
}

Status Packer::copy_text(BufferedFile& in, const TakenMessage& t, int blocks, BufferedFile& out) {
    if (blocks <= 1)
        return {};
    const std::uint64_t offset = t.block * kBlockSize;
    // The blocks the packet holds after the header, all of them whole.
    std::uint64_t size = std::uint64_t(in.length());
    std::uint64_t held = size > offset ? (size - offset) / kBlockSize - 1 : 0;
    std::uint64_t text = std::uint64_t(blocks - 1);
    std::uint64_t from_packet = std::min(text, held);
    // Copied on from the packet's window, a run of whole blocks at a time.
    for (std::uint64_t done = 0; done < from_packet;) {
        std::size_t got = 0;
        const std::uint8_t* p = in.peek_read(
            std::size_t(std::min<std::uint64_t>(from_packet - done, 1024) * kBlockSize), got);
        got -= got % kBlockSize;
        if (!p || got == 0)
            return fail(Failure::read, in.path(), p ? EIO : errno);
        out.write(p, got);
        done += got / kBlockSize;
        if (done == from_packet)
            std::copy_n(p + got - kBlockSize, kBlockSize, scratch_.data());
    }
    // A packet that ends inside a message: its last block once more for
    // every block missing (the header, as taken, when it is the only one).
    if (from_packet == 0 && text > 0) {
        if (Status read = read_taken_header(in, t, scratch_); !read.ok())
            return read;
    }
    for (std::uint64_t i = from_packet; i < text; ++i)
        out.write(scratch_.data(), kBlockSize);
    return {};
}

Status Packer::pack_taken(int conference, ConferenceWork& state, const std::string& dest_dir,
                          BufferedFile& out, BufferedFile& personal, std::uint64_t& out_pos,
                          PackResult& result) {
    counts_.begin_conference();
    ConferenceTally& counts = parts_.run.tally(conference);
    // Only the last messages the conference keeps were held; those before
    // them go.
    const TakenList& taken = state.taken;
    counts.maximum += taken.passed();
    BufferedFile index(parts_.env);
    if (Status opened = open_conference_files(conference, dest_dir, index); !opened.ok())
        return opened;
    std::uint32_t mark_index = 0;
    // With the duplicate check on, every number the conference took was new
    // to it: there is nothing to look for again.
    const bool unique = parts_.setup.dupe_check;
    stretch_numbers_.clear();
    if (!unique)
        stretch_numbers_.reserve(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const TakenMessage t = taken[i];
        BufferedFile& in = *parts_.run.packets[t.ordinal];
        if (Status read = read_taken_header(in, t, header_); !read.ok())
            return read;
        if (!place_header(conference, counts, index, personal, mark_index, out_pos, int(t.ordinal),
                          t.block * kBlockSize, result, unique))
            continue;
        out.write(header_.data(), kBlockSize);
        if (Status copied = copy_text(in, t, header_.block_count(), out); !copied.ok())
            return copied;
        out_pos = std::uint64_t(out.tell());
        if (out.write_failed())
            return fail(Failure::write, out.path(), out.error());
    }
    stretch_numbers_.clear();
    state.taken.clear();
    return close_conference_files(conference, dest_dir, index);
}

}  // namespace weld
