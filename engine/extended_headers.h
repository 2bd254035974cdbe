// HEADERS.DAT and VOTING.DAT: the INI-style files in which a packet keeps
// extra header lines per message, each section named by the byte offset of
// the message's header in MESSAGES.DAT, in lower-case hexadecimal ("[80]" is
// the first message).
//
// A merge rebuilds each of these files for the new MESSAGES.DAT: every kept
// message takes along the section its own copy had in the packet it came
// from, renamed to its new offset; everything else of the section is kept
// byte for byte. Sections of dropped and duplicate messages go.
//
// Use in a merge run:
//   ExtendedHeaders extended;
//   after de-archiving packet k (0 the destination, 1.. the sources):
//       extended.add_packet(k, its work directory)   // reads both files
//       extended.remove_copies(source work directory) // before copying the
//                                                      // source's other files
//   after pack_messages: extended.write(dest_work_dir, placements)
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/env.h"
#include "engine/section_names.h"
#include "formats/status.h"

namespace weld {

// One section: its first line begins with "[name]", name being hexadecimal
// digits; it runs up to the next such line or the end of the file.
struct ExtendedSection {
    std::string name;            // the text between the brackets
    std::size_t begin = 0;       // offset of its '['
    std::size_t after_name = 0;  // offset just past the ']' that closes the name
    std::size_t end = 0;         // offset of the next section, or the file's size
};

struct ExtendedFile {
    std::vector<std::uint8_t> bytes;
    std::size_t preamble_size = 0;  // bytes before the first section
    std::vector<ExtendedSection> sections;
    // Index into `sections` of the first section of every name.
    std::unordered_map<std::string, std::size_t> first_by_name;

    // The section of the message whose header is at `offset`, or nullptr.
    const ExtendedSection* section_for(std::uint32_t offset) const;
    // Whether a later section repeats the name of an earlier one.
    bool is_duplicate(std::size_t index) const;
};

// Splits a file into preamble and sections. Lines end in LF (a CR before it
// is part of the line end; a lone CR ends no line).
ExtendedFile parse_extended_file(std::vector<std::uint8_t> bytes);

// The rebuilt file: the preamble of the first packet (by ordinal) with a
// non-empty one, then for every placement in order the section its message
// had in `packets[origin]` renamed to the new offset. `packets` is indexed by
// ordinal; a missing entry is a packet without the file. A piece that does
// not end its last line gets a line end when something follows it, so the
// next section's name still starts a line.
std::vector<std::uint8_t> rebuild_extended_file(
    const std::vector<std::optional<ExtendedFile>>& packets,
    const std::vector<MessageOrigin>& placements);

class ExtendedSource;

// One of the two files across the packets of a run. Each packet's copy is
// read through once and kept open, not in memory (extended_stream.h).
class ExtendedHeaderSet {
  public:
    // "HEADERS.DAT" or "VOTING.DAT", read and written through `env`.
    ExtendedHeaderSet(dos::Env& env, std::string file_name);
    ~ExtendedHeaderSet();
    ExtendedHeaderSet(ExtendedHeaderSet&&) noexcept;
    ExtendedHeaderSet& operator=(ExtendedHeaderSet&&) noexcept;
    const std::string& file_name() const { return file_name_; }

    // Takes packet `ordinal`'s copy of the file from `path` (nothing: the
    // packet has none). False when the file exists but cannot be read; the
    // packet then counts as having none.
    [[nodiscard]] bool add_packet(int ordinal, const std::optional<std::string>& path);
    // The same, for the file of this name (any letter case) in `directory`.
    [[nodiscard]] bool add_packet_from(int ordinal, const std::string& directory);

    // Whether any packet of the run had the file.
    bool any() const;
    std::vector<std::uint8_t> rebuild(const std::vector<MessageOrigin>& placements) const;
    // Writes the rebuilt file into `directory` when any packet had it (even
    // when it comes out empty); writes nothing otherwise. False when the file
    // could not be created or written.
    [[nodiscard]] bool write(const std::string& directory,
                             const std::vector<MessageOrigin>& placements) const;

  private:
    dos::Env* env_;
    std::string file_name_;
    std::vector<std::unique_ptr<ExtendedSource>> packets_;  // by ordinal
};

// Both files of a run.
struct ExtendedHeaders {
    explicit ExtendedHeaders(dos::Env& env)
        : headers(env, "HEADERS.DAT"), voting(env, "VOTING.DAT"), env_(env) {}

    ExtendedHeaderSet headers;
    ExtendedHeaderSet voting;

    // Whether any packet of the run had either file.
    bool any() const { return headers.any() || voting.any(); }
    // Reads packet `ordinal`'s two files from its work directory, right after
    // de-archiving. Fails (after trying both) when one exists but is
    // unreadable, naming the first such file.
    [[nodiscard]] Status add_packet(int ordinal, const std::string& directory);
    // Deletes both files (any letter case) from `directory`, so that copying a
    // source's other files over the destination's cannot overwrite them.
    void remove_copies(const std::string& directory) const;
    // Writes the rebuilt files; fails naming the file that could not be
    // created or written, and why.
    [[nodiscard]] Status write(const std::string& directory,
                               const std::vector<MessageOrigin>& placements) const;

  private:
    dos::Env& env_;
};

}  // namespace weld
