#include "formats/text_reader.h"

#include <cerrno>
#include <cstring>

#include "dos/env.h"

namespace weld {

Status DosTextReader::open(dos::Env& env, const std::string& path) {
    text_.clear();
    pos_ = 0;
    int h = env.open_file(path, dos::Access::read);
    if (h < 0)
        return Status::failure(Failure::open, "Unable to access file: " + path, path, errno);
    char buf[8192];
    long n;
    while ((n = env.read_file(h, buf, sizeof buf)) > 0)
        text_.insert(text_.end(), buf, buf + n);
    int err = errno;
    env.close_file(h);
    if (n < 0) {
        text_.clear();
        return Status::failure(Failure::read,
                               "Error reading file: " + path + " (" + std::strerror(err) + ")",
                               path, err);
    }
    assign(std::string(text_.begin(), text_.end()));
    return {};
}

void DosTextReader::assign(std::string text) {
    std::size_t end = text.find('\x1A');
    if (end != std::string::npos)
        text.resize(end);
    text_.assign(text.begin(), text.end());
    pos_ = 0;
}

bool DosTextReader::read_line(std::string& line, std::size_t limit) {
    line.clear();
    if (pos_ >= text_.size() || limit == 0)
        return false;
    while (pos_ < text_.size() && line.size() < limit) {
        char c = text_[pos_];
        if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
            line += '\n';
            pos_ += 2;
            break;
        }
        ++pos_;
        line += c;
        if (c == '\n')
            break;
    }
    return true;
}

}  // namespace weld
