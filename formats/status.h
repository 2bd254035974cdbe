// The outcome of a reader, writer or engine step below the programs: success,
// or what went wrong as a value instead of the end of the process. A failure
// carries the exact text the programs show for it, the file it concerns and
// the system's reason (errno) where there was one; the program decides
// whether that becomes an error window, a line in the log, standard error or
// the exit code.
#pragma once

#include <cstring>
#include <string>
#include <utility>

#include "services/text.h"

namespace weld {

enum class Failure {
    none,
    not_found,    // the file or directory is not there
    open,         // it is there but cannot be opened or created
    read,         // reading it failed
    write,        // writing, renaming or closing it failed
    damaged,      // its contents are not what the file must hold
    old_version,  // a file of an older version, to be converted first
    no_memory,
    other,
};

class [[nodiscard]] Status {
  public:
    Status() = default;  // success

    static Status failure(Failure kind, std::string text, std::string path = {}, int error = 0) {
        Status s;
        s.kind_ = kind;
        s.text_ = std::move(text);
        s.path_ = std::move(path);
        s.error_ = error;
        return s;
    }

    bool ok() const { return kind_ == Failure::none; }
    Failure kind() const { return kind_; }
    // What the program shows, word for word.
    const std::string& text() const { return text_; }
    const std::string& path() const { return path_; }
    // errno of the failing call; 0 when the system reported nothing.
    int error() const { return error_; }
    // The system's text for error(); empty when there is none.
    std::string reason() const { return error_ ? std::strerror(error_) : std::string(); }

  private:
    Failure kind_ = Failure::none;
    std::string text_;
    std::string path_;
    int error_ = 0;
};

// A directory whose listing failed with `err`: "Unreadable directory DIR
// (the system's reason)." A listing that fails is never taken for one
// without files.
inline Status listing_failure(const std::string& directory, int err) {
    return Status::failure(Failure::read, unreadable_directory(directory, err) + ".", directory,
                           err);
}

}  // namespace weld
