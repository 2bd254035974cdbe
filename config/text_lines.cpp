/*
 * Hands out lines of bounded length, reading on past the limit until the line end so that the next
 * call starts cleanly.
 */
#include "config/text_lines.h"

namespace weld {

std::optional<std::string> TextLines::next(std::size_t limit) {
    std::string line;
    if (!reader_.read_line(line, limit))
        return std::nullopt;
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return line;
    }
    std::string rest;
    while (reader_.read_line(rest, limit) && (rest.empty() || rest.back() != '\n')) {
    }
    return line;
}

}  // namespace weld
