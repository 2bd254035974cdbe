// Reads a text file as DOS reads it in text mode: CR LF and a bare LF are
// each one line end ('\n'), a Ctrl-Z ends the file, and a line longer than
// the limit is returned in pieces, the line end counting as one character.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/status.h"

namespace dos {
class Env;
}

namespace weld {

class DosTextReader {
  public:
    // Reads the whole file (case-blind look-up). Fails with "Unable to access
    // file: <path>" when it cannot be opened, with "Error reading file:
    // <path> (<reason>)" when a read fails; nothing is then read.
    Status open(dos::Env& env, const std::string& path);
    // Reads from this text instead of a file.
    void assign(std::string text);
    std::string text() const { return std::string(text_.begin(), text_.end()); }
    // The next piece of at most `limit` characters, its line end ('\n')
    // included when it fits; false at the end of the file.
    bool read_line(std::string& line, std::size_t limit);

  private:
    std::vector<char> text_;
    std::size_t pos_ = 0;
};

}  // namespace weld
