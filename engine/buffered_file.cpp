#include "engine/buffered_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/crc32.h"
#include "engine/qwk.h"
#include "formats/bytes.h"

namespace weld {

using i64 = long long;

BufferedFile::~BufferedFile() {
    if (file_.is_open())
        close();
}

bool BufferedFile::open(const std::string& path, Mode mode, int requested_size, Naming naming) {
    if (file_.is_open())
        close();
    cursor_ = valid_ = dirty_ = 0;
    window_pos_ = -1;
    os_pos_ = os_length_ = cut_from_ = 0;
    os_pos_unsure_ = false;
    write_failed_ = false;
    hashing_ = hash_broken_ = false;
    error_ = 0;
    path_ = path;
    read_only_ = mode == read_only;
    bool exact = naming == Naming::exact;
    auto open_existing = [&](dos::Access access) {
        return exact ? env_->open_named(path, access) : env_->open(path, access);
    };
    auto create = [&] { return exact ? env_->create_named(path) : env_->create(path); };
    switch (mode) {
        case read_only:
            file_ = open_existing(dos::Access::read);
            break;
        case read_write:
            file_ = open_existing(dos::Access::read_write);
            break;
        case create_read_write:
            if (exact) {
                file_ = open_existing(dos::Access::read_write);
                if (!file_ && file_.error() == ENOENT)
                    file_ = create();
            } else if (auto real = env_->resolve_case(path)) {
                file_ = env_->open_named(*real, dos::Access::read_write);
            } else {
                // One look-up found the name in no case: it is created as
                // given, as the case-blind create would right after it.
                file_ = env_->create_named(path);
            }
            break;
        case create_truncate:
            file_ = create();
            break;
        case rewrite:
            // Written from 0 as a new file: nothing of the old one is read.
            file_ = env_->open_rewriting(path, cut_from_);
            break;
    }
    if (!file_) {
        errno = file_.error();
        return false;
    }
    if (mode != create_truncate && mode != rewrite) {
        dos::IoCount end = file_.seek(0, dos::Seek::end);
        os_length_ = end.ok() ? end.value : 0;
        dos::IoCount start = file_.seek(0, dos::Seek::set);
        os_pos_ = start.ok() ? start.value : 0;
    }
    buffer_.clear();
    for (int size = requested_size; size >= 1024 && !buffer_.allocate(std::size_t(size));
         size /= 2) {
    }
    return true;
}

bool BufferedFile::os_seek(long long pos) {
    if (os_pos_ != pos || os_pos_unsure_) {
        dos::IoCount r = file_.seek(pos, dos::Seek::set);
        if (!r.ok()) {
            errno = r.error;
            return false;
        }
        os_pos_ = r.value;
        os_pos_unsure_ = false;
    }
    return os_pos_ == pos;
}

// Reads up to n bytes at the file's position: the count, or -1 with errno
// set.
long BufferedFile::os_read(void* destination, std::size_t n) {
    dos::IoCount r = file_.read(destination, n);
    if (!r.ok()) {
        errno = r.error;
        return -1;
    }
    return long(r.value);
}

void BufferedFile::note_write_failure(int err) {
    if (!write_failed_)
        error_ = err;
    write_failed_ = true;
}

void BufferedFile::os_write(const std::uint8_t* p, std::size_t n) {
    if (n == 0)
        return;
    if (hashing_)
        hash_written(os_pos_, p, n);
    if (dos::IoStatus r = file_.write(p, n); !r.ok()) {
        // How much went out is not known: the next call sets the position.
        note_write_failure(r.error());
        hash_broken_ = true;
        os_pos_unsure_ = true;
        return;
    }
    os_pos_ += i64(n);
    os_length_ = std::max(os_length_, os_pos_);
}

// Writes the first n bytes of the window at the window's file offset (in the
// streaming state the handle is already there).
void BufferedFile::write_back(std::size_t n) {
    if (window_pos_ >= 0 && !os_seek(window_pos_)) {
        note_write_failure(errno ? errno : EIO);
        return;
    }
    os_write(buffer_.data(), n);
}

// Writes back what is pending and forgets the window; the handle is left at
// the logical position, so the file is streaming from there (false when it
// could not be put there).
bool BufferedFile::drop_window() {
    long long pos = tell();
    if (dirty_)
        write_back(valid_);
    cursor_ = valid_ = dirty_ = 0;
    window_pos_ = -1;
    return os_seek(pos);
}

// Writes back what is pending and moves the window's start to the cursor,
// keeping the valid bytes after it.
void BufferedFile::rebase_at_cursor() {
    if (dirty_)
        write_back(valid_);
    dirty_ = 0;
    if (window_pos_ < 0) {
        // Streaming: everything up to the cursor is now on disk.
        cursor_ = valid_ = 0;
        return;
    }
    std::memmove(buffer_.data(), buffer_.data() + cursor_, valid_ - cursor_);
    valid_ -= cursor_;
    window_pos_ += cursor_;
    cursor_ = 0;
}

// Brings the n bytes at the logical position into the window (n at most
// half of it): 1 when they are there, 0 when fewer remain (the window then
// holds what there is), -1 on a read error.
int BufferedFile::fill(std::size_t n) {
    if (available() >= n)
        return 1;
    if (window_pos_ < 0 || available() == 0) {
        // Refill: a new window starting at the logical position.
        long long pos = tell();
        if (dirty_)
            write_back(std::min(half(), valid_));
        dirty_ = 0;
        cursor_ = valid_ = 0;
        window_pos_ = pos;
        if (!os_seek(pos))
            return -1;
        long r = os_read(buffer_.data(), buffer_.size());
        if (r <= 0)
            return r < 0 ? -1 : 0;
        os_pos_ += r;
        valid_ = std::size_t(r);
    } else {
        // Slide: the window moves up by half (or by what lies before the
        // cursor, when that is less) and the freed end is read anew.
        if (dirty_)
            write_back(std::min(half(), valid_));
        dirty_ = 0;
        // A file only read keeps nothing the cursor has passed; others
        // keep up to half a window of it, to rewrite a record in place.
        std::size_t shift = read_only_ ? cursor_ : std::min(half(), cursor_);
        std::memmove(buffer_.data(), buffer_.data() + shift, valid_ - shift);
        valid_ -= shift;
        cursor_ -= shift;
        window_pos_ += i64(shift);
        if (!os_seek(window_pos_ + i64(valid_)))
            return -1;
        long r = os_read(buffer_.data() + valid_, buffer_.size() - valid_);
        if (r < 0)
            return -1;
        os_pos_ += r;
        valid_ += std::size_t(r);
    }
    return available() < n ? 0 : 1;
}

long BufferedFile::read_outside(void* destination, std::size_t n) {
    if (!file_)
        return -1;
    auto* dest = static_cast<std::uint8_t*>(destination);
    if (buffer_.empty()) {
        long r = os_read(dest, n);
        if (r > 0)
            os_pos_ += r;
        if (r >= 0 && std::size_t(r) < n) {
            os_seek(os_pos_ - r);  // a partial record is not returned
            return 0;
        }
        return r;
    }
    if (n > half()) {
        // Larger than the window's policy allows: straight from the file.
        long r = read_some(dest, n);
        if (r >= 0 && std::size_t(r) < n) {
            os_seek(os_pos_ - r);
            return 0;
        }
        return r;
    }
    if (int filled = fill(n); filled <= 0)
        return filled;
    std::memcpy(dest, buffer_.data() + cursor_, n);
    cursor_ += n;
    return long(n);
}

const std::uint8_t* BufferedFile::peek_read_outside(std::size_t n, std::size_t& got) {
    got = 0;
    if (!file_ || buffer_.empty()) {
        errno = !file_ ? EBADF : ENOMEM;
        return nullptr;
    }
    n = std::min(n, half());
    if (fill(n) < 0)
        return nullptr;
    got = std::min(n, available());
    const std::uint8_t* p = buffer_.data() + cursor_;
    cursor_ += got;
    return p;
}

long BufferedFile::read_some(void* destination, std::size_t n) {
    if (!file_)
        return -1;
    if (!buffer_.empty() && !drop_window())
        return -1;
    auto* dest = static_cast<std::uint8_t*>(destination);
    std::size_t got = 0;
    while (got < n) {
        long r = os_read(dest + got, n - got);
        if (r < 0)
            return got ? long(got) : -1;
        if (r == 0)
            break;
        got += std::size_t(r);
        os_pos_ += r;
    }
    return long(got);
}

long BufferedFile::write_outside(const void* source, std::size_t n) {
    if (!file_)
        return -1;
    auto* src = static_cast<const std::uint8_t*>(source);
    if (buffer_.empty()) {
        os_write(src, n);
        return long(n);
    }
    if (cursor_ + n > buffer_.size()) {
        rebase_at_cursor();
        if (n > buffer_.size()) {
            // Larger than the whole window: written straight through.
            if (drop_window())
                os_write(src, n);
            else
                note_write_failure(errno ? errno : EIO);
            return long(n);
        }
    }
    std::memcpy(buffer_.data() + cursor_, src, n);
    cursor_ += n;
    if (cursor_ > valid_) {
        valid_ = cursor_;
        dirty_ = valid_;
    } else if (cursor_ > dirty_) {
        dirty_ = cursor_;
    }
    if (dirty_ > half()) {
        write_back(half());
        std::memmove(buffer_.data(), buffer_.data() + half(), valid_ - half());
        dirty_ -= half();
        cursor_ -= half();
        valid_ -= half();
        if (window_pos_ >= 0)
            window_pos_ += i64(half());
    }
    return long(n);
}

long long BufferedFile::seek_outside(long long offset) {
    if (!file_)
        return -1;
    if (offset < 0)
        return -1;
    if (buffer_.empty()) {
        dos::IoCount r = file_.seek(offset, dos::Seek::set);
        if (!r.ok()) {
            errno = r.error;
            return -1;
        }
        os_pos_ = r.value;
        os_pos_unsure_ = false;
        return r.value;
    }
    if (window_pos_ >= 0 && offset >= window_pos_ && offset < window_pos_ + i64(valid_)) {
        if (!read_only_ && std::size_t(offset - window_pos_) >= half()) {
            if (dirty_)
                write_back(std::min(half(), valid_));
            dirty_ = 0;
            valid_ -= half();
            std::memmove(buffer_.data(), buffer_.data() + half(), valid_);
            window_pos_ += i64(half());
        }
        cursor_ = std::size_t(offset - window_pos_);
        return offset;
    }
    // Elsewhere: what is pending goes out, and an empty window starts at the
    // offset; the handle is moved there by the next read or write.
    if (dirty_)
        write_back(valid_);
    cursor_ = valid_ = dirty_ = 0;
    window_pos_ = offset;
    return offset;
}

void BufferedFile::hash_writes() {
    hashing_ = true;
    hash_broken_ = tell() != 0;
    hashed_to_ = 0;
    crc_ = 0;
}

// Bytes going out to the file at `pos`: hashed when they continue what was
// hashed; anything else (a gap, bytes already out written again, a position
// not known since a failed write) leaves the file without a digest.
void BufferedFile::hash_written(long long pos, const std::uint8_t* p, std::size_t n) {
    if (hash_broken_ || os_pos_unsure_ || pos != hashed_to_) {
        hash_broken_ = true;
        return;
    }
    crc_ = crc32_update(crc_, p, n);
    hashed_to_ += i64(n);
}

std::optional<ContentDigest> BufferedFile::written_digest() {
    if (!hashing_)
        return std::nullopt;
    if (file_ && dirty_ && !drop_window())
        return std::nullopt;
    if (hash_broken_ || write_failed_ || hashed_to_ != length())
        return std::nullopt;
    return ContentDigest{hashed_to_, crc_};
}

long long BufferedFile::tell() const {
    if (window_pos_ >= 0)
        return window_pos_ + i64(cursor_);
    return os_pos_ + i64(cursor_);
}

long long BufferedFile::length() const {
    if (valid_ == 0)
        return os_length_;
    long long window_end = (window_pos_ >= 0 ? window_pos_ : os_pos_) + i64(valid_);
    return std::max(os_length_, window_end);
}

bool BufferedFile::eof() {
    if (!file_)
        return true;
    if (available() > 0)
        return false;
    return tell() >= length();
}

bool BufferedFile::close() {
    if (!file_)
        return !write_failed_;
    if (!buffer_.empty() && dirty_)
        write_back(valid_);
    if (cut_from_ > os_length_ && !write_failed_) {
        if (dos::IoStatus cut = file_.truncate(os_length_); !cut.ok()) {
            error_ = cut.error();
            write_failed_ = true;
        }
    }
    cut_from_ = 0;
    if (dos::IoStatus closed = file_.close(); !closed.ok()) {
        if (!write_failed_)
            error_ = closed.error();
        write_failed_ = true;
    }
    buffer_.clear();
    cursor_ = valid_ = dirty_ = 0;
    window_pos_ = -1;
    return !write_failed_;
}

Status file_error(Failure kind, const std::string& path, int err) {
    std::string text = "Unable to access file: " + path;
    if (err != 0)
        text += std::string(" (") + std::strerror(err) + ")";
    return Status::failure(kind, std::move(text), path, err);
}

}  // namespace weld
