// HEADERS.DAT and VOTING.DAT of a run without the files in memory: each
// packet's copy is read once, front to back, keeping only where the section
// of each message lies; the file stays open, so its bytes can be copied into
// the rebuilt file later even when its name has gone (the source's copy is
// deleted before the source's other files are carried over, and the
// destination's is replaced by the rebuilt one).
//
// The rebuilt bytes are those extended_headers.h rebuilds in memory for the
// same placements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/buffered_file.h"
#include "engine/section_names.h"

namespace weld {

// Where one message's section lies in its packet's file: 16 bytes, with
// positions of 48 bits, since a run keeps one for every message.
struct SectionSpan {
    std::uint32_t offset = 0;  // the message offset its name gives

    static SectionSpan make(std::uint32_t offset, std::uint64_t after_name, std::uint64_t end) {
        SectionSpan s;
        s.offset = offset;
        s.set_after_name(after_name);
        s.set_end(end);
        return s;
    }
    // Just past the ']' that closes the name.
    std::uint64_t after_name() const { return after_low_ | std::uint64_t(after_high_) << 32; }
    // The next section's '[', or the file's size.
    std::uint64_t end() const { return end_low_ | std::uint64_t(end_high_) << 32; }
    void set_after_name(std::uint64_t at) {
        after_low_ = std::uint32_t(at);
        after_high_ = std::uint16_t(at >> 32);
    }
    void set_end(std::uint64_t at) {
        end_low_ = std::uint32_t(at);
        end_high_ = std::uint16_t(at >> 32);
    }

  private:
    std::uint32_t after_low_ = 0, end_low_ = 0;
    std::uint16_t after_high_ = 0, end_high_ = 0;
};
static_assert(sizeof(SectionSpan) == 16);

// Splits a file fed through in pieces into preamble and sections, as
// parse_extended_file does; only the sections whose names a message offset
// can have ("80", never "080" or "8A") are listed, the first of each name.
class SectionScanner {
  public:
    // Room for the spans of a file of `size` bytes, as far as can be told.
    void expect(std::uint64_t size);
    void feed(const std::uint8_t* p, std::size_t n);
    // Ends the file; the spans come out sorted by offset.
    void finish();
    std::uint64_t preamble_size() const { return preamble_size_; }
    std::vector<SectionSpan>& spans() { return spans_; }

  private:
    void section_starts(std::uint64_t bracket, std::uint64_t after_name, bool canonical);
    void name_starts(std::uint64_t bracket);
    // Goes on with the name being read from p[i]; where the name (or the
    // part of it in the piece) ends.
    std::size_t read_name(const std::uint8_t* p, std::size_t i, std::size_t n);

    enum class State { line_start, name, rest } state_ = State::line_start;
    std::uint64_t pos_ = 0;      // offset of the next byte fed
    std::uint64_t bracket_ = 0;  // the '[' of the name being read
    std::uint32_t value_ = 0;
    int digits_ = 0;
    bool first_zero_ = false;
    bool upper_ = false;  // an upper-case digit
    bool any_section_ = false;
    bool open_span_ = false;  // the last span waits for its end
    std::uint8_t last_ = 0;   // the last byte fed
    std::uint64_t preamble_size_ = 0;
    std::vector<SectionSpan> spans_;
};

// One packet's copy of the file, held open.
class ExtendedSource {
  public:
    explicit ExtendedSource(dos::Env& env) : file_(env) {}
    // Reads the file through; false when it cannot be opened or read.
    [[nodiscard]] bool open(const std::string& path);
    std::uint64_t preamble_size() const { return preamble_size_; }
    // The first section of the message at `offset`, or nullptr.
    const SectionSpan* section_for(std::uint32_t offset);
    using Sink = std::function<void(const std::uint8_t*, std::size_t)>;
    // Hands bytes [begin, end) of the file to `out(p, n)` in pieces, straight
    // from the file's window; false on a read error.
    template <class Out>
    [[nodiscard]] bool copy(std::uint64_t begin, std::uint64_t end, Out&& out) {
        if (begin >= end)
            return true;
        if (!seek(begin))
            return false;
        while (begin < end) {
            std::size_t got = 0;
            const std::uint8_t* p =
                file_.peek_read(std::size_t(std::min<std::uint64_t>(end - begin, kPiece)), got);
            if (!p || got == 0)
                return false;
            out(p, got);
            begin += got;
        }
        return true;
    }

  private:
    static constexpr std::uint64_t kPiece = 32768;
    bool seek(std::uint64_t begin);

    BufferedFile file_;
    std::uint64_t preamble_size_ = 0;
    std::vector<SectionSpan> spans_;
    std::size_t next_ = 0;  // the span after the one section_for found last
};

// The rebuilt file for `placements` from the packets' sources (by ordinal,
// nullptr: the packet has no file), handed to `out` in pieces. False when a
// source could not be read.
[[nodiscard]] bool stream_extended_file(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                                        const std::vector<MessageOrigin>& placements,
                                        const ExtendedSource::Sink& out);
// The same, written straight to `out`.
[[nodiscard]] bool stream_extended_file(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                                        const std::vector<MessageOrigin>& placements,
                                        BufferedFile& out);

}  // namespace weld
