// CONTROL.DAT of an unpacked packet, read as DOS text mode reads it, and the
// BBS ID its fifth line gives. The merge and the configuration program both
// read it here; they differ only in how a line longer than their limit counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "formats/status.h"
#include "formats/text_reader.h"

namespace dos {
class Env;
}

namespace weld {

class ControlDatFile {
  public:
    // Reads `packet_dir` + "CONTROL.DAT" whole (case-blind look-up). Fails
    // with "Unable to access file: <path>" and the system's reason.
    Status open(dos::Env& env, const std::string& packet_dir);

    // The next piece of at most `limit` characters without its line end: a
    // longer line gives several, each counted as a line (the merge's way).
    std::optional<std::string> next_piece(std::size_t limit);
    // The next line without its line end, cut to `limit` characters; the
    // rest of a longer line is skipped, so it never shifts the lines after it
    // (the configuration program's way).
    std::optional<std::string> next_line(std::size_t limit);

    const std::string& path() const { return path_; }

  private:
    DosTextReader reader_;
    std::string path_;
};

// The BBS ID of CONTROL.DAT's fifth line ("<number>,<ID>"): the text after
// its first comma, or the whole line when it has none, blanks and control
// characters trimmed from the line's ends first.
std::string bbs_id_of_line(const std::string& line);

}  // namespace weld
