#include "engine/extended_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace weld {

namespace {

// Every hexadecimal digit's value, plus kUpperDigit for 'A' to 'F'; -1 for
// other bytes.
constexpr int kUpperDigit = 16;
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[std::size_t(c)] = std::int8_t(c >= '0' && c <= '9'   ? c - '0'
                                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 + kUpperDigit
                                                               : -1);
    return t;
}();

constexpr long long kChunk = 32768;

}  // namespace

void SectionScanner::section_starts(std::uint64_t bracket, std::uint64_t after_name,
                                    bool canonical) {
    if (!any_section_) {
        preamble_size_ = bracket;
        any_section_ = true;
    }
    if (open_span_) {
        spans_.back().set_end(bracket);
        open_span_ = false;
    }
    if (canonical) {
        spans_.push_back(SectionSpan::make(value_, after_name, 0));
        open_span_ = true;
    }
}

void SectionScanner::name_starts(std::uint64_t bracket) {
    state_ = State::name;
    bracket_ = bracket;
    value_ = 0;
    digits_ = 0;
    first_zero_ = false;
    upper_ = false;
}

std::size_t SectionScanner::read_name(const std::uint8_t* p, std::size_t i, std::size_t n) {
    std::uint32_t value = value_;
    int digits = digits_;
    int seen = upper_ ? kUpperDigit : 0;  // kUpperDigit once an upper-case one came
    if (digits == 0)
        first_zero_ = p[i] == '0';
    for (; i < n; ++i) {
        int d = kHexDigit[p[i]];
        if (d < 0)
            break;
        seen |= d;
        value = value << 4 | std::uint32_t(d & 15);
        ++digits;
    }
    bool upper = (seen & kUpperDigit) != 0;
    value_ = value;
    digits_ = digits;
    upper_ = upper;
    if (i == n)
        return i;  // the name goes on in the next piece
    std::uint8_t c = p[i];
    if (c == ']' && digits > 0) {
        // The names offset_name gives: lower case, no leading zero, at most
        // eight digits.
        bool canonical = !upper && digits <= 8 && !(first_zero_ && digits > 1);
        section_starts(bracket_, pos_ + i + 1, canonical);
        state_ = State::rest;
    } else {
        state_ = c == '\n' ? State::line_start : State::rest;
    }
    return i + 1;
}

void SectionScanner::feed(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        switch (state_) {
            case State::rest: {
                // Only a '[' that begins a line can start a section: the next
                // one just after a line end. Its name is read at once, and
                // the search goes on from its end.
                for (;;) {
                    const void* found = std::memchr(p + i, '[', n - i);
                    if (!found) {
                        i = n;
                        break;
                    }
                    std::size_t k = std::size_t(static_cast<const std::uint8_t*>(found) - p);
                    i = k + 1;
                    if ((k > 0 ? p[k - 1] : last_) != '\n')
                        continue;
                    name_starts(pos_ + k);
                    if (i == n)
                        break;
                    i = read_name(p, i, n);
                    if (state_ != State::rest)
                        break;
                }
                break;
            }
            case State::line_start:
                if (p[i] == '[')
                    name_starts(pos_ + i);
                else if (p[i] != '\n')
                    state_ = State::rest;
                ++i;
                break;
            case State::name:
                i = read_name(p, i, n);
                break;
        }
    }
    pos_ += n;
    if (n > 0)
        last_ = p[n - 1];
}

void SectionScanner::expect(std::uint64_t size) {
    // A section takes some 40 bytes at the least that packets write ("[80]"
    // and one header line); more are made room for as they come.
    spans_.reserve(std::size_t(std::min<std::uint64_t>(size / 40 + 1, 1u << 20)));
}

void SectionScanner::finish() {
    if (!any_section_)
        preamble_size_ = pos_;
    if (open_span_)
        spans_.back().set_end(pos_);
    open_span_ = false;
    // The first section of every name, found by its offset (a packet lists
    // its sections in the order of its messages: sorted already).
    auto by_offset = [](const SectionSpan& a, const SectionSpan& b) { return a.offset < b.offset; };
    if (!std::is_sorted(spans_.begin(), spans_.end(), by_offset))
        std::stable_sort(spans_.begin(), spans_.end(), by_offset);
    auto same = [](const SectionSpan& a, const SectionSpan& b) { return a.offset == b.offset; };
    spans_.erase(std::unique(spans_.begin(), spans_.end(), same), spans_.end());
    if (spans_.capacity() > spans_.size() + spans_.size() / 2)
        spans_.shrink_to_fit();
}

bool ExtendedSource::open(const std::string& path) {
    if (!file_.open(path, BufferedFile::read_only, kSequentialWindow))
        return false;
    SectionScanner scanner;
    scanner.expect(std::uint64_t(file_.length()));
    for (long long left = file_.length(); left > 0;) {
        std::size_t got = 0;
        const std::uint8_t* p =
            file_.peek_read(std::size_t(std::min<long long>(left, kChunk)), got);
        if (!p || got == 0) {
            file_.close();
            return false;
        }
        scanner.feed(p, got);
        left -= (long long)got;
    }
    scanner.finish();
    preamble_size_ = scanner.preamble_size();
    spans_ = std::move(scanner.spans());
    return true;
}

const SectionSpan* ExtendedSource::section_for(std::uint32_t offset) {
    // A packet's messages are asked for mostly in the order of its file: the
    // spans just after the last one found are looked at first.
    for (std::size_t i = next_, stop = std::min(spans_.size(), next_ + 4); i < stop; ++i) {
        if (spans_[i].offset > offset)
            break;
        if (spans_[i].offset == offset) {
            next_ = i + 1;
            return &spans_[i];
        }
    }
    auto it = std::lower_bound(spans_.begin(), spans_.end(), offset,
                               [](const SectionSpan& s, std::uint32_t o) { return s.offset < o; });
    if (it == spans_.end() || it->offset != offset)
        return nullptr;
    next_ = std::size_t(it - spans_.begin()) + 1;
    return &*it;
}

bool ExtendedSource::seek(std::uint64_t begin) {
    return file_.seek((long long)begin) == (long long)begin;
}

namespace {

// The rebuilt file as it goes out to `Out` (called with each run of bytes),
// with what ending the last line of a piece needs: the piece's own line-end
// style, read from its first line.
template <class Out>
class PieceWriter {
  public:
    explicit PieceWriter(Out& out) : out_(out) {}
    void put(const std::uint8_t* p, std::size_t n) {
        if (n == 0)
            return;
        if (!first_line_ended_) {
            if (const void* lf = std::memchr(p, '\n', n)) {
                std::size_t k = std::size_t(static_cast<const std::uint8_t*>(lf) - p);
                crlf_ = k > 0 ? p[k - 1] == '\r' : (!empty_ && last_ == '\r');
                first_line_ended_ = true;
            }
        }
        out_(p, n);
        last_ = p[n - 1];
        empty_ = false;
    }
    // A section's new name, "[name]": no line end to look for in it.
    void put_name(std::uint32_t offset) {
        char name[12];
        name[0] = '[';
        std::size_t n = 1 + put_offset_name(offset, name + 1);
        name[n++] = ']';
        out_(reinterpret_cast<const std::uint8_t*>(name), n);
        last_ = ']';
        empty_ = false;
    }
    void put(const char* s) { put(reinterpret_cast<const std::uint8_t*>(s), std::strlen(s)); }
    // Ends the open last line of the piece so far, then starts a new piece.
    void next_piece() {
        if (!empty_ && last_ != '\n') {
            if (last_ != '\r' && first_line_ended_ && crlf_)
                put("\r");
            put("\n");
        }
        first_line_ended_ = false;
        crlf_ = false;
    }

  private:
    Out& out_;
    bool empty_ = true;
    std::uint8_t last_ = 0;
    bool first_line_ended_ = false;
    bool crlf_ = false;
};

template <class Out>
bool stream_pieces(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                   const std::vector<MessageOrigin>& placements, Out& out) {
    PieceWriter<Out> writer(out);
    auto to_writer = [&writer](const std::uint8_t* p, std::size_t n) { writer.put(p, n); };
    for (const auto& p : packets) {
        if (p && p->preamble_size() > 0) {
            if (!p->copy(0, p->preamble_size(), to_writer))
                return false;
            break;
        }
    }
    for (const MessageOrigin& m : placements) {
        if (m.origin < 0 || std::size_t(m.origin) >= packets.size() || !packets[m.origin])
            continue;
        ExtendedSource& from = *packets[std::size_t(m.origin)];
        const SectionSpan* s = from.section_for(m.origin_offset);
        if (!s)
            continue;
        writer.next_piece();
        writer.put_name(m.new_offset);
        if (!from.copy(s->after_name(), s->end(), to_writer))
            return false;
    }
    return true;
}

}  // namespace

bool stream_extended_file(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                          const std::vector<MessageOrigin>& placements,
                          const ExtendedSource::Sink& out) {
    return stream_pieces(packets, placements, out);
}

bool stream_extended_file(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                          const std::vector<MessageOrigin>& placements, BufferedFile& out) {
    auto to_file = [&out](const std::uint8_t* p, std::size_t n) { out.write(p, n); };
    return stream_pieces(packets, placements, to_file);
}

}  // namespace weld
