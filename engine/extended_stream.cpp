#include "engine/extended_stream.h"

#include <algorithm>
#include <cstring>

namespace weld {

namespace {

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::size_t kChunk = 32768;

}  // namespace

void SectionScanner::section_starts(std::uint64_t bracket, std::uint64_t after_name) {
    if (!any_section_) {
        preamble_size_ = bracket;
        any_section_ = true;
    }
    if (open_span_) {
        spans_.back().end = bracket;
        open_span_ = false;
    }
    if (canonical_) {
        spans_.push_back({value_, after_name, 0});
        open_span_ = true;
    }
}

void SectionScanner::feed(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        switch (state_) {
            case State::rest: {
                const void* lf = std::memchr(p + i, '\n', n - i);
                if (!lf) {
                    i = n;
                    break;
                }
                i = std::size_t(static_cast<const std::uint8_t*>(lf) - p) + 1;
                state_ = State::line_start;
                break;
            }
            case State::line_start:
                if (p[i] == '[') {
                    state_ = State::name;
                    bracket_ = pos_ + i;
                    value_ = 0;
                    digits_ = 0;
                    canonical_ = true;
                    first_zero_ = false;
                } else if (p[i] != '\n') {
                    state_ = State::rest;
                }
                ++i;
                break;
            case State::name: {
                std::uint8_t c = p[i];
                int d = hex_value(c);
                if (d >= 0) {
                    // The names offset_name gives: lower case, no leading
                    // zero, at most eight digits.
                    if (digits_ == 0)
                        first_zero_ = c == '0';
                    else if (first_zero_)
                        canonical_ = false;
                    if (c >= 'A' && c <= 'F')
                        canonical_ = false;
                    if (digits_ >= 8)
                        canonical_ = false;
                    value_ = (value_ << 4) | std::uint32_t(d);
                    ++digits_;
                } else if (c == ']' && digits_ > 0) {
                    section_starts(bracket_, pos_ + i + 1);
                    state_ = State::rest;
                } else {
                    state_ = c == '\n' ? State::line_start : State::rest;
                }
                ++i;
                break;
            }
        }
    }
    pos_ += n;
}

void SectionScanner::finish() {
    if (!any_section_)
        preamble_size_ = pos_;
    if (open_span_)
        spans_.back().end = pos_;
    open_span_ = false;
    // The first section of every name, found by its offset (a packet lists
    // its sections in the order of its messages: sorted already).
    auto by_offset = [](const SectionSpan& a, const SectionSpan& b) { return a.offset < b.offset; };
    if (!std::is_sorted(spans_.begin(), spans_.end(), by_offset))
        std::stable_sort(spans_.begin(), spans_.end(), by_offset);
    auto same = [](const SectionSpan& a, const SectionSpan& b) { return a.offset == b.offset; };
    spans_.erase(std::unique(spans_.begin(), spans_.end(), same), spans_.end());
    spans_.shrink_to_fit();
}

bool ExtendedSource::open(const std::string& path) {
    if (!file_.open(path, BufferedFile::read_only, kSequentialWindow))
        return false;
    SectionScanner scanner;
    chunk_.resize(kChunk);
    for (long long left = file_.length(); left > 0;) {
        std::size_t n = std::size_t(std::min<long long>(left, (long long)kChunk));
        if (file_.read(chunk_.data(), n) != long(n)) {
            file_.close();
            return false;
        }
        scanner.feed(chunk_.data(), n);
        left -= (long long)n;
    }
    scanner.finish();
    preamble_size_ = scanner.preamble_size();
    spans_ = std::move(scanner.spans());
    return true;
}

const SectionSpan* ExtendedSource::section_for(std::uint32_t offset) const {
    auto it = std::lower_bound(spans_.begin(), spans_.end(), offset,
                               [](const SectionSpan& s, std::uint32_t o) { return s.offset < o; });
    return it != spans_.end() && it->offset == offset ? &*it : nullptr;
}

bool ExtendedSource::copy(std::uint64_t begin, std::uint64_t end, const Sink& out) {
    if (begin >= end)
        return true;
    if (file_.seek((long long)begin) != (long long)begin)
        return false;
    while (begin < end) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(end - begin, kChunk));
        if (file_.read(chunk_.data(), n) != long(n))
            return false;
        out(chunk_.data(), n);
        begin += n;
    }
    return true;
}

namespace {

// The rebuilt file as it goes out, with what ending the last line of a piece
// needs: the piece's own line-end style, read from its first line.
class PieceWriter {
  public:
    explicit PieceWriter(const ExtendedSource::Sink& out) : out_(out) {}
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
    const ExtendedSource::Sink& out_;
    bool empty_ = true;
    std::uint8_t last_ = 0;
    bool first_line_ended_ = false;
    bool crlf_ = false;
};

}  // namespace

bool stream_extended_file(const std::vector<std::unique_ptr<ExtendedSource>>& packets,
                          const std::vector<MessageOrigin>& placements,
                          const ExtendedSource::Sink& out) {
    PieceWriter writer(out);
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
        writer.put("[");
        writer.put(offset_name(m.new_offset).c_str());
        writer.put("]");
        if (!from.copy(s->after_name, s->end, to_writer))
            return false;
    }
    return true;
}

}  // namespace weld
