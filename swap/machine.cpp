/*
 * Models a DOS machine whose memory is a byte array, while its files and children are the host's
 * own. Memory is a chain of blocks, each behind a one-paragraph header, which allocating, resizing
 * and freeing split and join. File calls take names from the arena and move data between it and
 * host descriptors. exec builds a child's memory from the chain, makes the child the current
 * owner, runs the real program, waits and gives the memory back. XMS and EMS memory are buffers
 * outside the arena, reached by handles and move records. Calls answer with an error code, 0 for
 * success, and a value.
 */
#include "swap/machine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/foreground_child.h"
#include "dos/names.h"
#include "dos/owner_only.h"

// spawn_and_wait passes this host environment to the child; the environment block that exec copies
// inside the arena does not reach it.
extern char** environ;

namespace swap {

namespace {

constexpr std::uint32_t paragraph = 16;
// Where the EMS driver's device header lies, below the block chain.
constexpr Word ems_driver_segment = 0x0080;
// An interrupt vector takes four bytes, so number 0x67 lies at offset 0x19C of segment 0.
constexpr Word ems_vector = 0x67 * 4;
const char ems_name[] = "EMMXXXX0";
// A loaded child fills its memory with this.
constexpr std::uint8_t child_fill = 0xCC;
// DOS refuses an environment of 32 KB or more.
constexpr Word environment_limit = 0x0800;

// Compares device and inode, so two descriptors match however their paths were spelled. A failed
// fstat counts as a different file.
bool same_file(int a, int b) {
    struct stat x {
    }, y{};
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Returns the errno of a child that did not start, or 0 and the exit code of one that did. An
// empty output leaves the child the parent's standard streams.
ChildEnd spawn_and_wait(const std::string& program, const std::vector<std::string>& words,
                        const std::string& output) {
    std::vector<char*> argv;
    for (const auto& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out = -1;
    if (!output.empty()) {
        // The output is the owner's alone, also a file an earlier run left.
        out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, dos::kChildOutputMode);
        if (out < 0 || fchmod(out, dos::kChildOutputMode) != 0) {
            // Saved at once, because the clean-up calls below may change errno.
            int err = errno;
            if (out >= 0)
                close(out);
            posix_spawn_file_actions_destroy(&actions);
            return {err, 0};
        }
        // Input comes from /dev/null, so a child with redirected output cannot wait for keys. The
        // copies made as 1 and 2 stay open in the child, while out itself closes on exec.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
    pid_t pid;
    dos::ForegroundChild foreground;
    // No look-up along PATH: the swapper names the program file itself. An
    // archiver (its output to a file) creates what it makes owner-only.
    int rc;
    {
        // The inner braces end this object's life as soon as the spawn returns, before the wait
        // for the child.
        dos::OwnerOnlyFiles owner_only(!output.empty());
        rc = posix_spawn(&pid, program.c_str(), &actions, foreground.attributes(), argv.data(),
                         environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);
    if (rc != 0)
        return {rc, 0};
    int status = 0;
    // A signal may interrupt the wait while the child still runs, so EINTR waits again. With any
    // other failure the exit code is unknown and 255 stands in for it.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return {0, 255};
    }
    if (WIFEXITED(status))
        return {0, WEXITSTATUS(status)};
    // A child ended by a signal reports as in a shell: signal 9 gives 137.
    return {0, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255};
}

// Separators and terminators of the name parser.
bool separator(std::uint8_t c) {
    return c == ':' || c == '.' || c == ';' || c == ',' || c == '=' || c == '+' || c == ' ' ||
           c == '\t';
}
// The zero that ends a text is below 0x21, so parse_name's fields also stop at the end of the
// text.
bool terminator(std::uint8_t c) {
    return c < 0x21 || std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
}

}  // namespace

// Several host errors share one DOS code, so the errno cannot be recovered from it. An unlisted
// errno, 0 included, gives bad_function, which is why this is asked after a call has failed.
Word dos_error_for(int e) {
    switch (e) {
        case ENOENT:
            return file_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return access_denied;
        case ENOMEM:
        case EAGAIN:
            return no_memory;
        case E2BIG:
            return bad_environment;
        case ENOEXEC:
            return bad_format;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return path_not_found;
        case EMFILE:
        case ENFILE:
            return too_many_files;
        case EBADF:
            return bad_handle;
        default:
            return bad_function;
    }
}

// Splits an argument text with a shell's quoting rules but expands nothing. Quoted and bare pieces
// that touch form one word: a'b c'd gives "ab cd". An unclosed quote runs to the end of the text.
std::vector<std::string> tail_words(const std::string& tail) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c == ' ') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        // Set before the quotes are looked at, so that '' or "" yields an empty word instead of
        // vanishing.
        in_word = true;
        if (c == '\'') {
            std::size_t end = tail.find('\'', i + 1);
            if (end == std::string::npos)
                end = tail.size();
            word += tail.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            for (++i; i < tail.size() && tail[i] != '"'; ++i) {
                // Between double quotes a backslash is dropped only before one of these four
                // characters; "a\b" keeps its backslash.
                if (tail[i] == '\\' && i + 1 < tail.size() &&
                    std::strchr("\"\\$`", tail[i + 1]) != nullptr)
                    ++i;
                word += tail[i];
            }
        } else if (c == '\\' && i + 1 < tail.size()) {
            word += tail[++i];
        } else {
            word += c;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

// The machine starts with one free block, marked as the last, that reaches up to top_. One
// paragraph less than the distance is free, as the header takes it.
Machine::Machine(Word top_segment) : arena_(arena_size, 0), top_(top_segment) {
    write_header(first_block, 'Z', 0, Word(top_ - first_block - 1));
    start_child = spawn_and_wait;
}

// The low byte comes first, as on the x86: the bytes 34 12 read as 0x1234.
Word Machine::word(Word segment, Word offset) const {
    std::size_t a = linear(segment, offset);
    return Word(arena_[a] | arena_[a + 1] << 8);
}

void Machine::set_word(Word segment, Word offset, Word v) {
    std::size_t a = linear(segment, offset);
    arena_[a] = std::uint8_t(v);
    arena_[a + 1] = std::uint8_t(v >> 8);
}

std::string Machine::text(Word segment, Word offset) const {
    std::string s;
    // A text without an ending zero stops at the end of the arena.
    for (std::size_t a = linear(segment, offset); a < arena_.size() && arena_[a]; ++a)
        s += char(arena_[a]);
    return s;
}

// Writes one byte more than the text holds, for the ending zero. The caller must have made sure of
// the room, as full_path does.
void Machine::set_text(Word segment, Word offset, const std::string& text) {
    std::size_t a = linear(segment, offset);
    std::memcpy(&arena_[a], text.data(), text.size());
    arena_[a + text.size()] = 0;
}

std::uint8_t* Machine::span(std::uint32_t address, std::uint32_t length) {
    // The length is compared with what is left after the address, because address + length could
    // wrap round in 32 bits.
    if (address > arena_.size() || length > arena_.size() - address)
        return nullptr;
    return &arena_[address];
}

// ---- memory blocks ----------------------------------------------------------

void Machine::write_header(Word header, char type, Word owner, Word size) {
    // Type 'M' means that another block follows, 'Z' that this is the last. Owner 0 marks a free
    // block, and the size counts paragraphs without the header.
    set_byte(header, 0, std::uint8_t(type));
    set_word(header, 1, owner);
    set_word(header, 3, size);
}

bool Machine::valid_header(Word header) const {
    if (header < first_block || header >= top_)
        return false;
    char t = block_type(header);
    if (t != 'M' && t != 'Z')
        return false;
    // The sum must be wider than a Word: header 0x9000 with size 0xFFFF ends at 0x19000, which cut
    // to 16 bits would pass for 0x9000.
    return std::uint32_t(header) + 1 + block_size(header) <= top_;
}

// Headers hold no link backwards, so the chain is walked from its start. 0 means that the block is
// the first one, or that the last was passed without meeting it.
Word Machine::previous_block(Word header) const {
    Word prev = 0;
    for (Word h = first_block; valid_header(h) && h != header;) {
        if (block_type(h) == 'Z')
            return 0;
        prev = h;
        h = Word(h + block_size(h) + 1);
    }
    return prev;
}

void Machine::clear(Word segment, std::uint32_t paragraphs) {
    std::memset(&arena_[linear(segment, 0)], 0, paragraphs * paragraph);
}

// Joins a free block with a free block right after it.
void Machine::merge_with_next(Word header) {
    // The block handed in must be free already, since the joined header is written with owner 0.
    if (block_type(header) == 'Z')
        return;
    Word next = Word(header + block_size(header) + 1);
    if (!valid_header(next) || block_owner(next) != 0)
        return;
    // The second header becomes usable memory too: free blocks of 4 and 10 paragraphs join to 15.
    // The joined block takes the second one's type, so it becomes the last if that was.
    Word size = Word(block_size(header) + 1 + block_size(next));
    char type = block_type(next);
    clear(next, 1);
    write_header(header, type, 0, size);
}

// Takes the first free block that is large enough and gives it to the current psp_. The value is
// the segment after the header, or on failure the largest free size met so far.
Call Machine::allocate(Word paragraphs) {
    Word largest = 0;
    for (Word h = first_block;;) {
        if (!valid_header(h))
            return {blocks_destroyed, largest};
        Word size = block_size(h);
        if (block_owner(h) == 0) {
            if (size >= paragraphs) {
                if (size > paragraphs) {
                    // The rest gets its header first, because it inherits the type that the next
                    // write replaces by 'M'. Taking 30 paragraphs from 100 leaves a free block of
                    // 69, the header using one.
                    write_header(Word(h + 1 + paragraphs), block_type(h), 0,
                                 Word(size - paragraphs - 1));
                    write_header(h, 'M', psp_, paragraphs);
                } else {
                    set_block_owner(h, psp_);
                }
                return {0, Word(h + 1)};
            }
            largest = std::max(largest, size);
        }
        if (block_type(h) == 'Z')
            return {no_memory, largest};
        h = Word(h + size + 1);
    }
}

// Changes a block where it stands and never moves it, so growing needs a free block right behind
// it. When that is too small the block stays as it was and the value tells the size it could have.
Call Machine::resize(Word segment, Word paragraphs) {
    Word h = Word(segment - 1);
    if (!valid_header(h) || block_owner(h) == 0)
        return {bad_block, 0};
    Word size = block_size(h);
    if (paragraphs < size) {
        Word rest = Word(h + 1 + paragraphs);
        write_header(rest, block_type(h), 0, Word(size - paragraphs - 1));
        write_header(h, 'M', block_owner(h), paragraphs);
        // The given-up memory is zeroed before the merge, while the header of the rest still tells
        // its own size.
        clear(Word(rest + 1), block_size(rest));
        merge_with_next(rest);
        return {0, paragraphs};
    }
    if (paragraphs == size)
        return {0, paragraphs};
    Word next = Word(h + size + 1);
    std::uint32_t room = size;
    // The header between the two blocks counts as room: 10 paragraphs with 5 free behind them can
    // grow to 16.
    if (block_type(h) != 'Z' && valid_header(next) && block_owner(next) == 0)
        room = size + 1u + block_size(next);
    if (room < paragraphs)
        return {no_memory, Word(room)};
    // More room than size means that next is a valid free block here. Its type is read before
    // clear wipes the header; it passes to the new rest, or to the grown block when nothing is
    // left over.
    char type = block_type(next);
    Word owner = block_owner(h);
    clear(next, 1);
    if (room > paragraphs) {
        write_header(Word(h + 1 + paragraphs), type, 0, Word(room - paragraphs - 1));
        write_header(h, 'M', owner, paragraphs);
    } else {
        write_header(h, type, owner, paragraphs);
    }
    return {0, paragraphs};
}

// A fail_release above 0 makes the call of that number fail and leaves its block untouched. exec
// frees through free_block, so its blocks are not counted.
Call Machine::release(Word segment) {
    if (fail_release > 0 && ++releases_ == fail_release)
        return {bad_block, 0};
    return free_block(segment);
}

Call Machine::free_block(Word segment) {
    Word h = Word(segment - 1);
    if (!valid_header(h) || block_owner(h) == 0)
        return {bad_block, 0};
    set_block_owner(h, 0);
    clear(segment, block_size(h));
    // The following block is joined first, while this header still exists; joining the previous
    // block wipes it. Free neighbours thus end up as one block.
    merge_with_next(h);
    if (Word prev = previous_block(h); prev && block_owner(prev) == 0)
        merge_with_next(prev);
    return {0, 0};
}

// ---- files --------------------------------------------------------------------

Call Machine::create_file(Word segment, Word offset, Word attributes) {
    std::string path = text(segment, offset);
    // A hidden file is the owner's alone. The file is made new, never
    // written through a name planted for it, and held until it is deleted.
    int mode = (attributes & 0x02) ? 0600 : 0666;
    int fd = create_swap_file(path, mode, held_);
    // dos_error_for does not list EBUSY and would give bad_function, so it is turned into a
    // refusal here.
    if (fd < 0)
        return {errno == EBUSY ? Word(access_denied) : dos_error_for(errno), 0};
    // The handle is the host's descriptor itself, which read_file, write_file and close_file use
    // directly.
    return {0, Word(fd)};
}

Call Machine::open_file(Word segment, Word offset, Word mode) {
    std::string path = text(segment, offset);
    // The low two bits choose the access: 0 reads, 1 writes, 2 and 3 do both.
    int access = (mode & 3) == 0 ? O_RDONLY : (mode & 3) == 1 ? O_WRONLY : O_RDWR;
    int fd;
    do {
        // A symbolic link as the last part of the path is refused with ELOOP, which the caller
        // sees as path_not_found.
        fd = ::open(path.c_str(), access | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {dos_error_for(errno), 0};
    // The swap file is read back only from the file this machine made: a
    // name put in its place meanwhile is not taken for it.
    if (held_ && held_->path == path && !same_file(fd, held_->lock_fd)) {
        ::close(fd);
        return {access_denied, 0};
    }
    return {0, Word(fd)};
}

// Reads on until count bytes are in or the file ends, so fewer bytes without an error mean the end
// of the file. The whole target range must lie in the arena before anything is read.
Call Machine::read_file(Word handle, Word segment, Word offset, Word count) {
    std::uint8_t* p = span(std::uint32_t(linear(segment, offset)), count);
    if (!p)
        return {access_denied, 0};
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(handle, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {dos_error_for(errno), 0};
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return {0, Word(done)};
}

Call Machine::write_file(Word handle, Word segment, Word offset, Word count) {
    const std::uint8_t* p = span(std::uint32_t(linear(segment, offset)), count);
    if (!p)
        return {access_denied, 0};
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Unlike read_file, a failed write also reports the bytes already written.
        if (n < 0)
            return {dos_error_for(errno), Word(done)};
        // Ends with a short value and no error, so a caller has to compare the value with its
        // count.
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return {0, Word(done)};
}

Call Machine::close_file(Word handle) {
    return ::close(handle) == 0 ? Call{} : Call{bad_handle, 0};
}

Call Machine::delete_file(Word segment, Word offset) {
    std::string path = text(segment, offset);
    Call result = ::unlink(path.c_str()) == 0 ? Call{} : Call{dos_error_for(errno), 0};
    // Gone from the directory first, then let go.
    if (held_ && held_->path == path)
        held_.reset();
    // The hold on the file is dropped even when unlink failed; the result still carries that
    // error.
    return result;
}

// Works on the text alone: the path need not exist and links are not followed. "/a/b/../c" becomes
// "/a/c", and a ".." at the root is dropped.
Call Machine::full_path(Word source_segment, Word source_offset, Word target_segment,
                        Word target_offset, Word room) {
    std::string path = text(source_segment, source_offset);
    if (path.empty())
        return {path_not_found, 0};
    if (path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return {path_not_found, 0};
        path = dos::join(cwd, path);
    }
    // "." and ".." taken out by their names, as DOS does.
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string full;
    for (const auto& p : parts)
        full += "/" + p;
    if (full.empty())
        full = "/";
    // The ending zero needs room too: a path of 127 characters takes 128 bytes.
    if (full.size() + 1 > room)
        return {path_not_found, 0};
    set_text(target_segment, target_offset, full);
    return {};
}

// Fills a drive byte, eight name and three extension characters, padded with blanks: "b:weld.c"
// gives 2, "WELD" and "C". The value is the offset where parsing stopped.
Call Machine::parse_name(Word segment, Word offset, Word block_segment, Word block_offset) {
    Word p = offset;
    while (separator(byte(segment, p)))
        ++p;
    std::uint8_t* fcb = at(block_segment, block_offset);
    fcb[0] = 0;
    std::memset(fcb + 1, ' ', 11);
    bool wild = false;
    std::uint8_t c0 = byte(segment, p);
    if (c0 && byte(segment, Word(p + 1)) == ':' && std::isalpha(c0)) {
        fcb[0] = std::uint8_t(std::toupper(c0) - 'A' + 1);
        p = Word(p + 2);
    }
    auto field = [&](int start, int width) {
        int n = 0;
        for (std::uint8_t c; !terminator(c = byte(segment, p)); ++p) {
            // Surplus characters are skipped, not left unread, so the dot is still found:
            // "longname1.txt" gives LONGNAME and TXT.
            if (n >= width)
                continue;
            if (c == '*') {
                for (; n < width; ++n)
                    fcb[start + n] = '?';
                wild = true;
                continue;
            }
            if (c == '?')
                wild = true;
            fcb[start + n++] = std::uint8_t(std::toupper(c));
        }
    };
    field(1, 8);
    if (byte(segment, p) == '.') {
        ++p;
        field(9, 3);
    }
    return {0, p};
}

// ---- starting a program -----------------------------------------------------

Call Machine::exec(Word path_segment, Word path_offset, Word block_segment, Word block_offset) {
    std::string program = text(path_segment, path_offset);
    // The block starts with the environment's segment; far pointers to the argument tail and the
    // two name blocks follow, each with its offset before its segment.
    Word env_source = word(block_segment, block_offset);
    Word tail_off = word(block_segment, block_offset + 2);
    Word tail_seg = word(block_segment, block_offset + 4);
    Word fcb1_off = word(block_segment, block_offset + 6);
    Word fcb1_seg = word(block_segment, block_offset + 8);
    Word fcb2_off = word(block_segment, block_offset + 10);
    Word fcb2_seg = word(block_segment, block_offset + 12);
    // Segment 0 asks for the parent's environment, whose segment stands at 0x2C of the parent's
    // prefix.
    if (env_source == 0)
        env_source = word(psp_, 0x2C);
    Word env_size = 0;
    if (Word h = Word(env_source - 1); env_source && valid_header(h))
        env_size = block_size(h);
    // The size counts paragraphs: 0x0800 of them are 32768 bytes.
    if (env_size >= environment_limit)
        return {bad_environment, 0};

    // The child's memory, owned by its prefix once that is known.
    Word parent = psp_;
    // A missing environment still gets a block of one paragraph, so the child has a segment of its
    // own to point to.
    Call env = allocate(env_size ? env_size : 1);
    if (!env.ok())
        return {no_memory, 0};
    Word largest = 0;
    // Measured after the environment was allocated, since that may have come out of the largest
    // block. The child then gets this block whole.
    for (Word h = first_block; valid_header(h); h = Word(h + block_size(h) + 1)) {
        if (block_owner(h) == 0)
            largest = std::max(largest, block_size(h));
        if (block_type(h) == 'Z')
            break;
    }
    Call image = largest >= child_paragraphs ? allocate(largest) : Call{no_memory, largest};
    if (!image.ok()) {
        // Without memory for the child its environment goes back as well, so a failed start leaves
        // no block behind.
        free_block(env.value);
        return {no_memory, 0};
    }
    Word child = image.value;
    set_block_owner(Word(env.value - 1), child);
    set_block_owner(Word(child - 1), child);
    if (env_size)
        std::memmove(at(env.value, 0), at(env_source, 0), env_size * paragraph);
    std::memset(at(child, 0), child_fill, std::size_t(largest) * paragraph);
    // The prefix is laid over the fill, so this must come after it; the fields below then go into
    // the zeroed 0x100 bytes.
    std::memset(at(child, 0), 0, 0x100);
    set_byte(child, 0, 0xCD);
    set_byte(child, 1, 0x20);
    set_word(child, 2, top_);
    set_word(child, 0x2C, env.value);
    std::memcpy(at(child, 0x5C), at(fcb1_seg, fcb1_off), 16);
    std::memcpy(at(child, 0x6C), at(fcb2_seg, fcb2_off), 16);
    std::memcpy(at(child, 0x80), at(tail_seg, tail_off), 0x80);

    std::uint8_t length = byte(child, 0x80);
    // The length byte can say up to 255, but only 127 characters were copied. The cap keeps the
    // tail inside the prefix, which ends at 0x100.
    std::string tail(reinterpret_cast<const char*>(at(child, 0x81)), std::min<int>(length, 127));
    std::vector<std::string> words{program};
    for (auto& w : tail_words(tail))
        words.push_back(std::move(w));

    // While the child runs it is the current owner, so blocks that during_child allocates belong
    // to it. The parent is put back before the result is looked at.
    psp_ = child;
    if (during_child)
        during_child(*this);
    ChildEnd end{};
    // A start that is made to fail needs just a value other than 0 here; the code returned below
    // is fail_start itself.
    if (fail_start)
        end.start_errno = -1;
    else
        end = start_child(program, words, child_output);
    psp_ = parent;
    // The child's end, or its failed start, frees what it was given.
    free_block(child);
    free_block(env.value);
    if (end.start_errno)
        return {fail_start ? fail_start : dos_error_for(end.start_errno), 0};
    // Set after a real start only, so a failed one leaves the previous code. One byte is kept: 256
    // would come back as 0.
    return_code_ = Word(end.exit_code & 0xFF);
    return {};
}

// ---- drivers --------------------------------------------------------------------

void Machine::install_ems(std::uint8_t version) {
    if (version == 0) {
        std::memset(at(0, ems_vector), 0, 4);
        std::memset(at(ems_driver_segment, 0), 0, 18);
        return;
    }
    // Programs detect EMS by following this vector's segment and comparing the eight bytes at
    // offset 10 with the driver's name, so both must be in place.
    set_word(0, ems_vector, 0x0040);
    set_word(0, ems_vector + 2, ems_driver_segment);
    std::memcpy(at(ems_driver_segment, 10), ems_name, 8);
    set_byte(ems_driver_segment, 0x12, version);
}

Call Machine::xms_allocate(Word kb) {
    xms.requests.push_back(kb);
    std::uint32_t used = 0;
    // free_kb is the total and is never lowered; what the blocks hold is summed anew each time.
    // With 1000 in all and 600 taken, a request for 500 fails.
    for (const auto& [h, block] : xms.blocks)
        used += std::uint32_t(block.size() / 1024);
    if (!xms.present || used + kb > xms.free_kb)
        return {0xA0, 0};
    Word handle = xms.next_handle++;
    xms.blocks[handle].assign(std::size_t(kb) * 1024, 0);
    return {0, handle};
}

Call Machine::xms_move(Word segment, Word offset) {
    const std::uint8_t* b = at(segment, offset);
    auto get32 = [&](int i) {
        return std::uint32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | std::uint32_t(b[i + 3]) << 24);
    };
    std::uint32_t length = get32(0);
    Word source_handle = Word(b[4] | b[5] << 8);
    std::uint32_t source_offset = get32(6);
    Word target_handle = Word(b[10] | b[11] << 8);
    std::uint32_t target_offset = get32(12);
    if (xms.fail_move > 0 && ++xms.moves == xms.fail_move)
        return {0xA7, 0};
    auto locate = [&](Word handle, std::uint32_t off) -> std::uint8_t* {
        // Handle 0 means the arena, with the segment in the offset's high half: 0x12340010 is
        // segment 0x1234, offset 0x0010.
        if (handle == 0)
            return span(std::uint32_t(linear(Word(off >> 16), Word(off))), length);
        auto it = xms.blocks.find(handle);
        if (it == xms.blocks.end() || off > it->second.size() || length > it->second.size() - off)
            return nullptr;
        return it->second.data() + off;
    };
    std::uint8_t* from = locate(source_handle, source_offset);
    std::uint8_t* to = locate(target_handle, target_offset);
    // An odd length is refused, as is a range that leaves its block; nothing has been copied by
    // then.
    if ((length & 1) || !from || !to)
        return {0xA7, 0};
    std::memmove(to, from, length);
    return {};
}

Call Machine::xms_free(Word handle) {
    return xms.blocks.erase(handle) ? Call{} : Call{0xA2, 0};
}

// Reads the byte that install_ems put right behind the driver's name.
Call Machine::ems_version() const {
    return {0, byte(ems_driver_segment, 0x12)};
}

// Counts in pages but otherwise as xms_allocate does: the request is recorded even if it fails,
// and the new memory is zeroed.
Call Machine::ems_allocate(Word pages) {
    ems.requests.push_back(pages);
    Word used = 0;
    for (const auto& [h, data] : ems.handles)
        used = Word(used + data.size() / ems_page);
    if (used + pages > ems.free_pages)
        return {0x88, 0};
    Word handle = ems.next_handle++;
    ems.handles[handle].assign(std::size_t(pages) * ems_page, 0);
    return {0, handle};
}

Call Machine::ems_move(Word segment, Word offset) {
    const std::uint8_t* b = at(segment, offset);
    std::uint32_t length = std::uint32_t(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24);
    if (ems.fail_move > 0 && ++ems.moves == ems.fail_move)
        return {0x80, 0};
    // Source and target are described alike in seven bytes, at 4 and at 11. Type 0 is a segment
    // and offset in the arena, another type a page of the handle and an offset that must lie
    // within that page.
    auto locate = [&](const std::uint8_t* r) -> std::uint8_t* {
        std::uint8_t type = r[0];
        Word handle = Word(r[1] | r[2] << 8);
        Word off = Word(r[3] | r[4] << 8);
        Word seg_or_page = Word(r[5] | r[6] << 8);
        if (type == 0)
            return span(std::uint32_t(linear(seg_or_page, off)), length);
        auto it = ems.handles.find(handle);
        // A handle's pages lie one after another in its buffer, so a move may run on from one page
        // into the next.
        std::size_t start = std::size_t(seg_or_page) * ems_page + off;
        if (it == ems.handles.end() || off >= ems_page || start > it->second.size() ||
            length > it->second.size() - start)
            return nullptr;
        return it->second.data() + start;
    };
    std::uint8_t* from = locate(b + 4);
    std::uint8_t* to = locate(b + 11);
    if (!from || !to)
        return {0xA3, 0};
    std::memmove(to, from, length);
    return {};
}

Call Machine::ems_release(Word handle) {
    // erase finds nothing for an unknown or already released handle, which gives the error.
    return ems.handles.erase(handle) ? Call{} : Call{0x83, 0};
}

}  // namespace swap
