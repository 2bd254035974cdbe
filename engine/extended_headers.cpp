/*
 * Splits INI-style files into named sections and puts them together again for messages that have
 * moved. Two routes build the same layout: parse_extended_file and rebuild_extended_file work on
 * whole files in memory, while ExtendedHeaderSet holds one ExtendedSource per packet and streams
 * from it. ExtendedHeaders runs two such sets, one per file name. Packets must be added before
 * rebuild or write, since a slot without a source contributes nothing. The sets report the
 * system's reason through errno, which ExtendedHeaders puts into its Status.
 */
#include "engine/extended_headers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/names.h"
#include "engine/buffered_file.h"
#include "engine/extended_stream.h"

namespace weld {

namespace {

bool is_hex_digit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the line at `pos` begins with "[hex]"; `close` gets the ']'.
bool starts_section(const std::vector<std::uint8_t>& b, std::size_t pos, std::size_t* close) {
    // Reads b[pos] unchecked, so `pos` must lie inside the buffer; the loop in parse_extended_file
    // sees to that.
    if (b[pos] != '[')
        return false;
    std::size_t i = pos + 1;
    while (i < b.size() && is_hex_digit(b[i]))
        ++i;
    // Turns away "[]", a name cut off by the end of the file, and a name with another character in
    // it such as "[8x]"; such a line stays part of the text around it.
    if (i == pos + 1 || i >= b.size() || b[i] != ']')
        return false;
    *close = i;
    return true;
}

std::size_t next_line(const std::vector<std::uint8_t>& b, std::size_t pos) {
    const void* lf = std::memchr(b.data() + pos, '\n', b.size() - pos);
    // Without a further line end the result is the buffer's size, which ends the caller's loop.
    return lf ? std::size_t(static_cast<const std::uint8_t*>(lf) - b.data()) + 1 : b.size();
}

// Ends the last line of the piece that starts at `piece` in `out` when it is
// open, in the piece's own style (CR LF when its first line ends so).
void close_open_line(std::vector<std::uint8_t>& out, std::size_t piece) {
    if (out.empty() || out.back() == '\n')
        return;
    if (out.back() != '\r') {
        // Only a piece that already holds a complete line shows its style; without one a plain LF
        // is added. A piece that ends in a lone CR skips this and gets just the LF that completes
        // the pair.
        auto lf = std::find(out.begin() + std::ptrdiff_t(piece), out.end(), '\n');
        if (lf != out.end() && lf != out.begin() && *(lf - 1) == '\r')
            out.push_back('\r');
    }
    out.push_back('\n');
}

std::string join(const std::string& directory, const std::string& name) {
    return dos::with_slash(directory) + name;
}

}  // namespace

const ExtendedSection* ExtendedFile::section_for(std::uint32_t offset) const {
    // The look-up compares text, so a section is found only when its name is spelled exactly as
    // offset_name spells the offset.
    auto it = first_by_name.find(offset_name(offset));
    return it == first_by_name.end() ? nullptr : &sections[it->second];
}

bool ExtendedFile::is_duplicate(std::size_t index) const {
    // at() cannot miss here, as parsing enters the name of each section; `index` itself must be
    // below sections.size().
    return first_by_name.at(sections[index].name) != index;
}

ExtendedFile parse_extended_file(std::vector<std::uint8_t> bytes) {
    ExtendedFile f;
    f.bytes = std::move(bytes);
    const auto& b = f.bytes;
    for (std::size_t pos = 0; pos < b.size(); pos = next_line(b, pos)) {
        std::size_t close;
        if (!starts_section(b, pos, &close))
            continue;
        // A section's end is known only when the next one begins. With "; x\n[80]\nA: 1\n[100]\n"
        // the preamble is 4 bytes, [80] begins at 4, its after_name is 8, and its end becomes 14
        // once [100] is met.
        if (f.sections.empty())
            f.preamble_size = pos;
        else
            f.sections.back().end = pos;
        ExtendedSection s;
        s.name.assign(b.begin() + std::ptrdiff_t(pos + 1), b.begin() + std::ptrdiff_t(close));
        s.begin = pos;
        s.after_name = close + 1;
        // Runs before the push_back, so the size is the index this section is about to get;
        // try_emplace leaves an earlier section of the same name in place.
        f.first_by_name.try_emplace(s.name, f.sections.size());
        f.sections.push_back(std::move(s));
    }
    if (f.sections.empty())
        f.preamble_size = b.size();
    else
        f.sections.back().end = b.size();
    return f;
}

std::vector<std::uint8_t> rebuild_extended_file(
    const std::vector<std::optional<ExtendedFile>>& packets,
    const std::vector<MessageOrigin>& placements) {
    std::vector<std::uint8_t> out;
    std::size_t piece = 0;
    for (const auto& p : packets) {
        if (p && p->preamble_size > 0) {
            out.assign(p->bytes.begin(), p->bytes.begin() + std::ptrdiff_t(p->preamble_size));
            break;
        }
    }
    for (const MessageOrigin& m : placements) {
        // A placement whose origin is negative, out of range or a packet without the file adds
        // nothing.
        if (m.origin < 0 || std::size_t(m.origin) >= packets.size() || !packets[m.origin])
            continue;
        const ExtendedFile& from = *packets[m.origin];
        const ExtendedSection* s = from.section_for(m.origin_offset);
        if (!s)
            continue;
        // Must come before `piece` moves on, because the line-end style is looked up in the piece
        // just finished. The last piece of all is never closed this way and keeps its open line.
        close_open_line(out, piece);
        piece = out.size();
        const std::string name = offset_name(m.new_offset);
        out.push_back('[');
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(']');
        // The copy starts just past the old ']', so whatever followed the name on its line is
        // kept, line end included.
        out.insert(out.end(), from.bytes.begin() + std::ptrdiff_t(s->after_name),
                   from.bytes.begin() + std::ptrdiff_t(s->end));
    }
    return out;
}

ExtendedHeaderSet::ExtendedHeaderSet(dos::Env& env, std::string file_name)
    : env_(&env), file_name_(std::move(file_name)) {}
// The destructor and the moves are defined here because the header only declares ExtendedSource,
// and unique_ptr needs the complete type to delete one.
ExtendedHeaderSet::~ExtendedHeaderSet() = default;
ExtendedHeaderSet::ExtendedHeaderSet(ExtendedHeaderSet&&) noexcept = default;
ExtendedHeaderSet& ExtendedHeaderSet::operator=(ExtendedHeaderSet&&) noexcept = default;

bool ExtendedHeaderSet::add_packet(int ordinal, const std::optional<std::string>& path) {
    if (ordinal < 0)
        return false;
    // Ordinals may come in any order; slots skipped over stay null and count as packets without
    // the file.
    if (packets_.size() <= std::size_t(ordinal))
        packets_.resize(std::size_t(ordinal) + 1);
    auto& slot = packets_[std::size_t(ordinal)];
    // Emptied first, so a repeated call for an ordinal drops the earlier source even when the new
    // one fails to open.
    slot.reset();
    if (!path)
        return true;
    auto source = std::make_unique<ExtendedSource>(*env_);
    if (!source->open(*path))
        return false;
    slot = std::move(source);
    return true;
}

bool ExtendedHeaderSet::add_packet_from(int ordinal, const std::string& directory) {
    return add_packet(ordinal, env_->resolve_case(join(directory, file_name_)));
}

bool ExtendedHeaderSet::any() const {
    return std::any_of(packets_.begin(), packets_.end(), [](const auto& p) { return bool(p); });
}

std::vector<std::uint8_t> ExtendedHeaderSet::rebuild(
    const std::vector<MessageOrigin>& placements) const {
    std::vector<std::uint8_t> out;
    // The sections are read from the packets' files now, so this can fail midway; the partial
    // result is then dropped, and the caller sees an empty vector.
    if (!stream_extended_file(packets_, placements, [&out](const std::uint8_t* p, std::size_t n) {
            out.insert(out.end(), p, p + n);
        }))
        out.clear();
    return out;
}

bool ExtendedHeaderSet::write(const std::string& directory,
                              const std::vector<MessageOrigin>& placements) const {
    if (!any())
        return true;
    // A new file under the name: a packet's copy read from there stays
    // readable through its own handle.
    std::string path = join(directory, file_name_);
    BufferedFile out(*env_);
    if (!out.open(path, BufferedFile::create_truncate, kSequentialWindow))
        return false;
    bool read = stream_extended_file(packets_, placements, out);
    // Saved at once, since closing the output may change errno before the read failure is
    // reported.
    int read_error = errno;
    // Streaming does not look at the result of single writes, so failed output is noticed here,
    // and it takes precedence over a failed read. EIO stands in when no error number was recorded,
    // so errno is not left at 0.
    if (!out.close()) {
        errno = out.error() ? out.error() : EIO;
        return false;
    }
    if (!read) {
        errno = read_error ? read_error : EIO;
        return false;
    }
    return true;
}

Status ExtendedHeaders::add_packet(int ordinal, const std::string& directory) {
    Status first;
    for (ExtendedHeaderSet* set : {&headers, &voting}) {
        // Both sets are tried even after a failure, so a bad first file does not keep the second
        // from being taken in; only the first failure is kept.
        if (!set->add_packet_from(ordinal, directory) && first.ok()) {
            std::string path = join(directory, set->file_name());
            first = Status::failure(Failure::read, "Unable to access file: " + path, path, errno);
        }
    }
    return first;
}

void ExtendedHeaders::remove_copies(const std::string& directory) const {
    for (const ExtendedHeaderSet* set : {&headers, &voting}) {
        std::string path = join(directory, set->file_name());
        // Every spelling of the name goes, one per call.
        while (env_.exists(path) && env_.delete_file(path)) {
        }
    }
}

Status ExtendedHeaders::write(const std::string& directory,
                              const std::vector<MessageOrigin>& placements) const {
    // Stops at the first failure: when the headers file fails, the voting file is not written.
    for (const ExtendedHeaderSet* set : {&headers, &voting}) {
        if (!set->write(directory, placements))
            return file_error(Failure::write, join(directory, set->file_name()), errno);
    }
    return {};
}

}  // namespace weld
