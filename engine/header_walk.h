// The walk over the messages of MESSAGES.DAT or a work file: header after
// header, each message's block count on to the next. A packet's walk starts
// at the block after the packet's header and also ends at a header without a
// message number or at one that fails its check (failed_check() then says
// so, and the file stands just after that header); a work file's, from its
// first block, ends only at the end of the file.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/buffered_file.h"
#include "engine/qwk.h"

namespace weld {

class HeaderWalk {
  public:
    enum class Kind { packet, work_file };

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
            failed_check_ = true;
            return false;
        }
        if (checked_ && h.number_empty())
            return false;
        blocks_ = blocks;
        next_ = offset_ + (long long)std::max(1, blocks) * kBlockSize;
        return true;
    }
    // The offset and the block count of the header read last.
    long long offset() const { return offset_; }
    int blocks() const { return blocks_; }
    bool failed_check() const { return failed_check_; }

  private:
    BufferedFile& file_;
    bool checked_;
    long long next_;
    long long offset_ = 0;
    int blocks_ = 0;
    bool failed_check_ = false;
};

}  // namespace weld
