// The log of agenda runs as the tests compare it: each run's first line
// (program and release, agenda, the local start time) checked for its shape
// and taken out, so that the rest compares byte for byte.
#pragma once

#include <regex>
#include <string>

namespace testsupport {

// True when `line` (without its line end) is a run's first line of the log.
inline bool is_log_heading(const std::string& line) {
    static const std::regex heading(
        R"(weldpack [0-9.]+, agenda .+, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\r?)");
    return std::regex_match(line, heading);
}

// The text without its runs' first lines.
inline std::string without_log_headings(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        std::string bare = line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
        if (!is_log_heading(bare))
            out += line;
        pos = end;
    }
    return out;
}

}  // namespace testsupport
