// Whole lines of a text file read as DOS text mode reads it (CR LF and a bare
// LF end a line, a Ctrl-Z ends the file), with a length limit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "formats/text_reader.h"
#include "services/dos/env.h"

namespace weld {

class TextLines {
  public:
    // False when the file cannot be opened or read (case-blind look-up).
    bool open(dos::Env& env, const std::string& path) { return reader_.open(env, path).ok(); }
    // The next line without its line end, cut to what a read of `limit`
    // characters holds. The rest of a longer line is skipped, so a long line
    // never shifts the lines after it. Nothing at the end of the file.
    std::optional<std::string> next(std::size_t limit);

  private:
    DosTextReader reader_;
};

}  // namespace weld
