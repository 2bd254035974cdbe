/*
 * Holds a whole text in memory, cut at its first Ctrl-Z, and hands it out piece by piece. Both
 * open and assign replace the text and put the position back to the start; read_line moves the
 * position on and turns CR LF into one '\n'.
 */
#include "formats/text_reader.h"

#include <cerrno>
#include <cstring>

#include "dos/env.h"

namespace weld {

Status DosTextReader::open(dos::Env& env, const std::string& path) {
    text_.clear();
    pos_ = 0;
    dos::File file = env.open(path, dos::Access::read);
    if (!file)
        return Status::failure(Failure::open, "Unable to access file: " + path, path, file.error());
    char buf[8192];
    dos::IoCount n;
    while ((n = file.read(buf, sizeof buf)).ok() && n.value > 0)
        text_.insert(text_.end(), buf, buf + n.value);
    (void)file.close();  // only read
    // n still holds the failed read's result here; the part already read is dropped, so a failure
    // leaves no text.
    if (!n.ok()) {
        const int err = n.error;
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
    // With limit 3, "ab\r\n" comes back as "ab\n"; with limit 2, as "ab" and then "\n". A CR
    // without an LF after it is an ordinary character.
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
