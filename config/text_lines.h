// Reading a text file the way DOS text mode reads it: CR LF and a bare LF
// each end a line, a Ctrl-Z ends the file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace weld {

class TextLines {
  public:
    // Reads the whole file (case-blind look-up); false when it cannot be opened.
    bool open(const std::string& path);
    // The next line without its line end: at most `limit` - 1 characters, what
    // fits with its line end. The rest of a longer line is skipped, so a long
    // line never shifts the lines after it. Nothing at the end of the file.
    std::optional<std::string> next(std::size_t limit);

  private:
    std::string data_;
    std::size_t at_ = 0;
};

}  // namespace weld
