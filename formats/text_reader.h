// Reads a text file as DOS reads it in text mode: CR LF and a bare LF are
// each one line end ('\n'), a Ctrl-Z ends the file, and a line longer than
// the limit is returned in pieces, the line end counting as one character.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace weld {

class DosTextReader {
  public:
    // False when the file cannot be opened (case-blind look-up).
    bool open(const std::string& path);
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
