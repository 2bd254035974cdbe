// A file with one memory window in front of it: a write-behind cache with a
// half-buffer policy. When more than half the window is dirty, the first half
// is written out and the second half slides down; reading slides the window
// the same way, so a record just read stays in memory and can be rewritten
// in place. A file opened only for reading keeps none of what it has read:
// the window moves on to the first byte not yet read.
//
// The window is in the "streaming" state (window_pos() == -1) until the first
// read fills it: written data then goes to the handle's position. A seek
// outside the window leaves it empty at the new offset: the handle is moved
// there by the next read or write-back, not by the seek.
//
// Reads of n bytes return n, or 0 when fewer than n bytes remain (a partial
// record at the end of a file is never returned), or -1 on a read error.
// A failed or short write is remembered (write_failed()); the owner turns it
// into a failure before it trusts the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "formats/status.h"

namespace weld {

// The window of files read or written from start to end (MESSAGES.DAT and
// the work files); index and mark files keep 4096 and 2048 bytes.
constexpr int kSequentialWindow = 65536;
// The window of a packet's MESSAGES.DAT, read through once by unpacking and
// again, a run of messages at a time, by packing: larger reads cost the
// system less for each byte.
constexpr int kPacketWindow = 262144;

// The size and CRC-32 (zlib's, as zip archives store it) of a file's bytes.
struct ContentDigest {
    long long size = 0;
    std::uint32_t crc = 0;
    bool operator==(const ContentDigest&) const = default;
};

class BufferedFile {
  public:
    // rewrite: the file of exactly that name written again from its start
    // as a new one would be (only a regular file of one link; the open fails
    // otherwise, and when it is missing): what is written replaces it, and a
    // longer old content is cut when the file is closed.
    enum Mode { read_only, read_write, create_read_write, create_truncate, rewrite };
    // How the name is found: case-blind, or exactly as given (for the
    // program's own files in a directory it emptied).
    enum class Naming { case_blind, exact };

    // Every call on the file goes through `env`.
    explicit BufferedFile(dos::Env& env) : env_(&env) {}
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Opens the file (case-blind look-up unless `naming` is exact; created
    // files are spelled as given) with a window of `requested_size` bytes,
    // halved down to 1024 while it cannot be had; a smaller size gives an
    // unbuffered file. Returns false when the system refuses the open.
    bool open(const std::string& path, Mode mode, int requested_size,
              Naming naming = Naming::case_blind);
    // Reads, writes and seeks that stay inside the window are done here,
    // the rest by the *_outside functions.
    long read(void* destination, std::size_t n) {
        if (window_pos_ >= 0 && n <= valid_ - cursor_ && n <= half()) {
            std::memcpy(destination, buffer_.data() + cursor_, n);
            cursor_ += n;
            return long(n);
        }
        return read_outside(destination, n);
    }
    long write(const void* source, std::size_t n) {
        std::size_t end = cursor_ + n;
        if (!buffer_.empty() && end <= half()) {
            std::memcpy(buffer_.data() + cursor_, source, n);
            cursor_ = end;
            valid_ = std::max(valid_, end);
            dirty_ = std::max(dirty_, end);
            return long(n);
        }
        return write_outside(source, n);
    }
    // From now on the bytes are hashed as they go out to the file, a half
    // window at a time, for a file written from its start to its end in
    // order (MESSAGES.DAT).
    void hash_writes();
    // Writes out what is pending, then gives the digest of the file as
    // written since hash_writes(): nothing when bytes went anywhere but to
    // the end of what was hashed (a gap, or bytes already out written over),
    // or the file holds bytes that were not written since.
    std::optional<ContentDigest> written_digest();
    long long seek(long long offset) {
        if (window_pos_ >= 0 && offset >= window_pos_ && offset < window_pos_ + (long long)valid_ &&
            (read_only_ || std::size_t(offset - window_pos_) < half())) {
            cursor_ = std::size_t(offset - window_pos_);
            return offset;
        }
        return seek_outside(offset);
    }
    long long tell() const;
    bool eof();
    // Writes back what is pending and closes; false when any write failed.
    bool close();

    // Reads up to n bytes from the current position and returns the count,
    // fewer at the end of the file (used for whole mark sets).
    long read_some(void* destination, std::size_t n);
    // The next bytes of the file where the window holds them, read in when
    // they are not there, for copying on without a copy of one's own: up to
    // n of them (at most half the window at a time, fewer at the end of the
    // file), their count in `got` and the position moved past them. Valid
    // until the next call on the file. 0 bytes at the end of the file;
    // nullptr on a read error.
    const std::uint8_t* peek_read(std::size_t n, std::size_t& got) {
        if (window_pos_ >= 0 && n <= valid_ - cursor_ && n <= half()) {
            const std::uint8_t* p = buffer_.data() + cursor_;
            cursor_ += n;
            got = n;
            return p;
        }
        return peek_read_outside(n, got);
    }

    // The file's length: as found at the open, grown by what was written
    // since (the file is this object's alone while it is open).
    long long length() const;

    bool is_open() const { return file_.is_open(); }
    bool write_failed() const { return write_failed_; }
    // The system's error number of the first failed write or close (0: none
    // or unknown).
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    dos::Env& env() const { return *env_; }

    // Window state, for tests.
    int buffer_size() const { return int(buffer_.size()); }
    std::size_t valid() const { return valid_; }
    std::size_t dirty() const { return dirty_; }
    long long window_pos() const { return window_pos_; }
    std::size_t available() const { return window_pos_ < 0 ? 0 : valid_ - cursor_; }

  private:
    std::size_t half() const { return buffer_.size() / 2; }
    long read_outside(void* destination, std::size_t n);
    const std::uint8_t* peek_read_outside(std::size_t n, std::size_t& got);
    long write_outside(const void* source, std::size_t n);
    long long seek_outside(long long offset);
    int fill(std::size_t n);
    bool os_seek(long long pos);
    long os_read(void* destination, std::size_t n);
    void note_write_failure(int err);
    void os_write(const std::uint8_t* p, std::size_t n);
    void write_back(std::size_t n);
    bool drop_window();
    void rebase_at_cursor();
    void hash_written(long long pos, const std::uint8_t* p, std::size_t n);

    dos::Env* env_;
    dos::File file_;
    std::string path_;
    // The window's bytes, left as they come (a byte is read only once it
    // was read from the file or written).
    class Window {
      public:
        // False when `n` bytes cannot be had; the window is then empty.
        bool allocate(std::size_t n) {
            bytes_.reset(new (std::nothrow) std::uint8_t[n]);
            size_ = bytes_ ? n : 0;
            return bool(bytes_);
        }
        void clear() {
            bytes_.reset();
            size_ = 0;
        }
        std::uint8_t* data() { return bytes_.get(); }
        const std::uint8_t* data() const { return bytes_.get(); }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

      private:
        std::unique_ptr<std::uint8_t[]> bytes_;
        std::size_t size_ = 0;
    };
    Window buffer_;
    std::size_t cursor_ = 0;
    std::size_t valid_ = 0;
    std::size_t dirty_ = 0;
    long long window_pos_ = -1;
    long long os_pos_ = 0;        // the file's position, as last set
    bool os_pos_unsure_ = false;  // a write failed: the position is set again
    long long os_length_ = 0;     // the length on disk, as last known
    long long cut_from_ = 0;      // rewrite: the old length, to cut back at the close
    bool write_failed_ = false;
    bool read_only_ = false;
    int error_ = 0;
    bool hashing_ = false;
    bool hash_broken_ = false;
    long long hashed_to_ = 0;
    std::uint32_t crc_ = 0;
};

// The failure of a file as the programs show it: "Unable to access file:
// <path>", followed by " (<the system's reason>)" when `err` is not 0.
Status file_error(Failure kind, const std::string& path, int err);

}  // namespace weld
