#include "config/text_lines.h"

#include "services/dos/dos.h"

namespace weld {

bool TextLines::open(const std::string& path) {
    data_.clear();
    at_ = 0;
    int h = dos::open_file(path, dos::Access::read);
    if (h < 0)
        return false;
    char buffer[4096];
    long n;
    while ((n = dos::read_file(h, buffer, sizeof buffer)) > 0)
        data_.append(buffer, std::size_t(n));
    dos::close_file(h);
    if (auto z = data_.find('\x1A'); z != std::string::npos)
        data_.resize(z);
    return n == 0;
}

std::optional<std::string> TextLines::next(std::size_t limit) {
    if (at_ >= data_.size())
        return std::nullopt;
    std::size_t end = data_.find('\n', at_);
    std::size_t next_at = end == std::string::npos ? data_.size() : end + 1;
    if (end == std::string::npos)
        end = data_.size();
    std::string line = data_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The line end counts as one character toward the limit.
    if (limit > 0 && line.size() > limit - 1)
        line.resize(limit - 1);
    at_ = next_at;
    return line;
}

}  // namespace weld
