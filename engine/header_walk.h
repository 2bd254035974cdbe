// The walk over the messages of MESSAGES.DAT or a work file: header after
// header, each message's block count on to the next. A packet's walk starts
// at the block after the packet's header and also ends at a header without a
// message number or at one that fails its check; a work file's, from its
// first block, ends only at the end of the file. A header without a number
// ends the packet only when nothing but NUL bytes follows it; otherwise, as
// for a failed check, the walk ends in damage (end() says which), and the
// file stands just after that header.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/buffered_file.h"
#include "engine/qwk.h"

namespace weld {

class HeaderWalk {
  public:
    enum class Kind { packet, work_file };
    // How the walk ended: at the end of the file or of the packet, or at a
    // damaged header.
    enum class End { clean, failed_check, no_number };

    HeaderWalk(BufferedFile& file, Kind kind)
        : file_(file),
          checked_(kind == Kind::packet),
          next_(kind == Kind::packet ? (long long)kBlockSize : 0) {}

    // Reads the next header into `h`; false when the walk ends.
    bool next(MessageHeader& h) {
        if (file_.seek(next_) != next_ || file_.read(h.data(), kBlockSize) != long(kBlockSize))
            return false;
        offset_ = next_;
        int blocks = checked_ ? valid_block_count(h.data()) : h.block_count();
        if (checked_ && blocks == 0) {
            end_ = End::failed_check;
            return false;
        }
        if (checked_ && h.number_empty()) {
            if (!only_nul_follows())
                end_ = End::no_number;
            file_.seek(offset_ + (long long)kBlockSize);
            return false;
        }
        blocks_ = blocks;
        next_ = offset_ + (long long)std::max(1, blocks) * kBlockSize;
        return true;
    }
    // The offset and the block count of the header read last.
    long long offset() const { return offset_; }
    int blocks() const { return blocks_; }
    End end() const { return end_; }
    bool damaged() const { return end_ != End::clean; }

  private:
    // Whether the rest of the file, from where it stands, is NUL bytes.
    bool only_nul_follows() {
        std::uint8_t block[kBlockSize];
        for (;;) {
            long n = file_.read(block, sizeof block);
            if (n <= 0)
                return n == 0;
            if (std::any_of(block, block + n, [](std::uint8_t b) { return b != 0; }))
                return false;
        }
    }

    BufferedFile& file_;
    bool checked_;
    long long next_;
    long long offset_ = 0;
    int blocks_ = 0;
    End end_ = End::clean;
};

}  // namespace weld
