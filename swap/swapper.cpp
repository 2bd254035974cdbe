/*
 * Lends the program's memory to one child program and puts the program back afterwards. swap_run
 * drives a Swapper in a fixed order: prepare the child's start data, survey the block chain, save
 * a copy, release the memory, start the child, reload. Each step leaves its results in the
 * resident data, where the later ones read them, so the steps cannot change places. The three
 * media share one layout, the parts back to back from offset 0, and differ in how a part is moved.
 */
#include "swap/swapper.h"

#include <algorithm>
#include <cstring>

namespace swap {

namespace r = resident;

namespace {

// The byte count of a transfer must fit a Word: 2048 * 16 = 32768 does, while 4096 paragraphs
// would make 65536 and wrap to 0.
constexpr Word chunk_paragraphs = 2048;  // 32768 bytes
constexpr Word hidden = 0x02;
// DOS open mode: read and write access, sharing mode "deny none".
constexpr Word read_write_shared = 0x42;
// Stored in reload_routine once a save has succeeded. reload and discard take any value but 1 and
// 2 for the file, so they may run only after such a save.
enum Medium : Word { medium_xms = 1, medium_ems = 2, medium_file = 3 };

// Low byte first and byte by byte, since fields such as running_offset lie at odd offsets.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
// The top byte is widened before its shift: 0x80 or more moved up 24 places would not fit an int.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
}
void put16(std::uint8_t* p, Word v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// The swapper over its resident data: every value it keeps lies there.
class Swapper {
  public:
    explicit Swapper(Machine& m) : m_(m), ds_(resident_segment(m)) {}

    Word get(Word field) const { return m_.word(ds_, field); }
    void set(Word field, Word v) { m_.set_word(ds_, field, v); }
    std::uint32_t running() const { return get32(m_.at(ds_, r::running_offset)); }
    void set_running(std::uint32_t v) { put32(m_.at(ds_, r::running_offset), v); }

    // The parts in storage order: the main block's saved part, then the
    // further blocks.
    Word parts() const { return Word(1 + get(r::further_count)); }
    // Part i > 0 has its entry at further + 4 * (i - 1): part 2 keeps its segment at offset 20 and
    // its size at 22.
    Word part_segment(Word i) const {
        return i == 0 ? get(r::first_saved) : get(Word(r::further + 4 * (i - 1)));
    }
    Word part_size(Word i) const {
        return i == 0 ? get(r::main_saved) : get(Word(r::further + 4 * (i - 1) + 2));
    }

    void prepare(const std::string& program, const std::string& arguments,
                 const std::string& swap_file);
    bool survey();
    bool save();
    bool release_memory();
    void start_child();
    bool reload(Word released);
    void reload_failed();
    void discard();

  private:
    bool xms_save();
    bool xms_reload();
    bool ems_present() const;
    bool ems_save();
    bool ems_reload();
    bool file_save();
    bool file_reload();
    bool file_parts(Word handle, bool out);
    bool xms_part(Word i, bool out);
    bool ems_part(Word i, bool out);

    Machine& m_;
    Word ds_;
};

void Swapper::prepare(const std::string& program, const std::string& arguments,
                      const std::string& swap_file) {
    m_.set_text(ds_, r::program_path, program);
    // Longer argument text is cut at 127 characters. The carriage return then takes the last byte
    // before start_block; the length byte does not count it.
    std::size_t n = std::min(arguments.size(), tail_room);
    m_.set_byte(ds_, r::command_tail, std::uint8_t(n));
    std::memcpy(m_.at(ds_, r::command_tail + 1), arguments.data(), n);
    m_.set_byte(ds_, Word(r::command_tail + 1 + n), 0x0D);

    // The control blocks from the first and the second word of the tail, or
    // from its end where there is no such word.
    auto at_blank = [&](Word p) { return m_.byte(ds_, p) == ' '; };
    auto at_end = [&](Word p) { return m_.byte(ds_, p) == 0x0D; };
    Word p = r::command_tail + 1;
    // For "a.txt  b.txt" `first` stops at the a and p ends at the b. The carriage return is no
    // blank, so it stops the loops; with no arguments both names are parsed from it.
    while (at_blank(p))
        ++p;
    Word first = p;
    while (!at_blank(p) && !at_end(p))
        ++p;
    while (at_blank(p))
        ++p;
    m_.parse_name(ds_, first, ds_, r::control_blocks);
    m_.parse_name(ds_, p, ds_, r::control_blocks + 16);

    // The program start block: the environment is inherited.
    std::uint8_t* block = m_.at(ds_, r::start_block);
    // Environment segment 0 makes DOS hand on the parent's environment. The other fields are
    // offset and segment pairs, offset first.
    put16(block, 0);
    put16(block + 2, r::command_tail);
    put16(block + 4, ds_);
    put16(block + 6, r::control_blocks);
    put16(block + 8, ds_);
    put16(block + 10, r::control_blocks + 16);
    put16(block + 12, ds_);

    // A name that does not fit, or has no full form, leaves no swap file to
    // try: a cut path would name another file.
    m_.set_byte(ds_, r::swap_file, 0);
    if (swap_file.size() < r::path_room) {
        m_.set_text(ds_, r::swap_file, swap_file);
        // Made full in place, because file_reload opens the file by this name after the child ran,
        // when the current directory may be another.
        if (!m_.full_path(ds_, r::swap_file, ds_, r::swap_file, r::path_room).ok())
            m_.set_byte(ds_, r::swap_file, 0);
    }
}

// Only reads the block chain and notes what to save; no block changes here, so a false return
// needs no undoing.
bool Swapper::survey() {
    Word psp = m_.prefix_segment();
    set(r::prefix, psp);
    // A block's header lies one paragraph below its memory. With the prefix at 1000h and a size of
    // 2000h paragraphs, the header is at 0FFFh and the next one at 0FFFh + 2000h + 1 = 3000h.
    Word own = Word(psp - 1);
    if (m_.block_owner(own) != psp)
        return false;
    Word block = m_.block_size(own);
    Word first = Word(psp + resident_paragraphs);
    Word kept = Word(first - psp);
    if (block < kept)
        return false;
    set(r::block_size, block);
    set(r::first_saved, first);
    set(r::kept_size, kept);
    set(r::main_saved, Word(block - kept));
    Word total = Word(block - kept);
    Word count = 0;
    for (Word h = own; m_.block_type(h) != 'Z';) {
        h = Word(h + m_.block_size(h) + 1);
        char type = m_.block_type(h);
        // A header past the top of memory or of unknown type means a broken chain: give up before
        // anything is released.
        if (h >= m_.top_segment() || (type != 'M' && type != 'Z'))
            return false;
        // Blocks of other owners, and owned ones beyond the sixteenth, stay allocated and are not
        // saved.
        if (m_.block_owner(h) != psp || count == r::further_room)
            continue;
        set(Word(r::further + 4 * count), Word(h + 1));
        set(Word(r::further + 4 * count + 2), m_.block_size(h));
        total = Word(total + m_.block_size(h));
        ++count;
    }
    set(r::further_count, count);
    set(r::total_saved, total);
    return true;
}

// The first medium that takes the whole copy wins. One that fails midway gives its storage back
// before the next is tried.
bool Swapper::save() {
    return xms_save() || ems_save() || file_save();
}

bool Swapper::release_memory() {
    // The main block shrinks first. If that fails, no memory has gone back yet, so dropping the
    // copy is enough.
    if (!m_.resize(m_.prefix_segment(), get(r::kept_size)).ok()) {
        discard();
        return false;
    }
    for (Word i = 1; i < parts(); ++i) {
        // If part 3 cannot be released, parts 1 and 2 are already gone, hence reload(2); it also
        // grows the main block again and frees the copy.
        if (!m_.release(part_segment(i)).ok()) {
            // What was released comes back before the failure is told.
            if (!reload(Word(i - 1)))
                reload_failed();
            return false;
        }
    }
    return true;
}

void Swapper::start_child() {
    Call c = m_.exec(ds_, r::program_path, ds_, r::start_block);
    if (!c.ok()) {
        set(r::status, swap_start_failed);
        m_.set_byte(ds_, r::exit_byte, std::uint8_t(c.error));
    } else {
        // The high byte of DOS's return code, which tells how the child ended, is dropped.
        m_.set_byte(ds_, r::exit_byte, std::uint8_t(m_.return_code()));
    }
}

// Takes back the program's block and the first `released` further blocks at
// their segments, then reads the copy back.
bool Swapper::reload(Word released) {
    // All memory must be owned again before the copy is read, or the read would overwrite blocks
    // DOS counts as free.
    if (!m_.resize(m_.prefix_segment(), get(r::block_size)).ok())
        return false;
    for (Word i = 1; i <= released; ++i) {
        Call c = m_.allocate(part_size(i));
        // Another segment is as bad as no memory: far pointers in the saved image hold the old
        // segments.
        if (!c.ok() || c.value != part_segment(i))
            return false;
    }
    switch (get(r::reload_routine)) {
        case medium_xms:
            return xms_reload();
        case medium_ems:
            return ems_reload();
        default:
            return file_reload();
    }
}

// The program is gone: said on standard error; what is left to do is the
// caller's end of the process.
void Swapper::reload_failed() {
    // Handle 2 is standard error. The text comes from the resident data, as the rest of the
    // program's memory may be lost.
    m_.write_file(2, ds_, r::failure_message, get(r::failure_length));
    set(r::status, swap_cannot_reload);
}

// The copy is not needed: a failure came before anything was released.
void Swapper::discard() {
    switch (get(r::reload_routine)) {
        case medium_xms:
            m_.xms_free(get(r::handle));
            break;
        case medium_ems:
            m_.ems_release(get(r::handle));
            break;
        default:
            m_.delete_file(ds_, r::swap_file);
    }
}

// ---- XMS ----

bool Swapper::xms_part(Word i, bool out) {
    std::uint8_t* b = m_.at(ds_, r::xms_move);
    std::uint32_t length = std::uint32_t(part_size(i)) * 16;
    // Conventional memory is named by handle 0 and a far pointer, segment in the high word:
    // segment 2000h gives 20000000h.
    std::uint32_t memory = std::uint32_t(part_segment(i)) << 16;
    put32(b, length);
    put16(b + 4, out ? 0 : get(r::handle));
    put32(b + 6, out ? memory : running());
    put16(b + 10, out ? get(r::handle) : 0);
    put32(b + 12, out ? running() : memory);
    if (!m_.xms_move(ds_, r::xms_move).ok())
        return false;
    set_running(running() + length);
    return true;
}

bool Swapper::xms_save() {
    if (m_.xms_installed() != 0x80)
        return false;
    put32(m_.at(ds_, r::xms_entry), m_.xms_entry());
    // 64 paragraphs make 1 KB; the extra one covers the remainder. 1000 paragraphs give 15 + 1 =
    // 16 KB, room for 1024.
    Call c = m_.xms_allocate(Word(get(r::total_saved) / 64 + 1));
    if (!c.ok())
        return false;
    set(r::handle, c.value);
    set_running(0);
    for (Word i = 0; i < parts(); ++i) {
        if (!xms_part(i, true)) {
            m_.xms_free(c.value);
            return false;
        }
    }
    set(r::reload_routine, medium_xms);
    return true;
}

bool Swapper::xms_reload() {
    set_running(0);
    bool ok = true;
    for (Word i = 0; ok && i < parts(); ++i)
        ok = xms_part(i, false);
    // Freed even after a failed move, since no second attempt follows.
    m_.xms_free(get(r::handle));
    return ok;
}

// ---- EMS ----

bool Swapper::ems_present() const {
    // The segment of the interrupt 67h vector leads to the expanded memory driver, whose device
    // name stands at offset 10 of its header.
    Word seg = m_.word(0, 0x67 * 4 + 2);
    if (std::memcmp(m_.at(seg, 10), "EMMXXXX0", 8) != 0)
        return false;
    // The version is in BCD, so 40h is 4.0, the first with the region move that ems_part uses.
    return (m_.ems_version().value & 0xFF) >= 0x40;
}

bool Swapper::ems_part(Word i, bool out) {
    std::uint8_t* b = m_.at(ds_, r::ems_move);
    std::uint32_t length = std::uint32_t(part_size(i)) * 16;
    put32(b, length);
    std::uint8_t* memory = out ? b + 4 : b + 11;
    std::uint8_t* expanded = out ? b + 11 : b + 4;
    memory[0] = 0;
    put16(memory + 1, 0);
    put16(memory + 3, 0);
    put16(memory + 5, part_segment(i));
    expanded[0] = 1;
    put16(expanded + 1, get(r::handle));
    // Offset 40000 becomes page 2, offset 7232.
    put16(expanded + 3, Word(running() % Machine::ems_page));
    put16(expanded + 5, Word(running() / Machine::ems_page));
    if (!m_.ems_move(ds_, r::ems_move).ok())
        return false;
    set_running(running() + length);
    return true;
}

bool Swapper::ems_save() {
    if (!ems_present())
        return false;
    // A page holds 1024 paragraphs; the extra page covers the remainder.
    Call c = m_.ems_allocate(Word(get(r::total_saved) / 1024 + 1));
    if (!c.ok())
        return false;
    set(r::handle, c.value);
    set_running(0);
    for (Word i = 0; i < parts(); ++i) {
        if (!ems_part(i, true)) {
            m_.ems_release(c.value);
            return false;
        }
    }
    set(r::reload_routine, medium_ems);
    return true;
}

bool Swapper::ems_reload() {
    set_running(0);
    bool ok = true;
    for (Word i = 0; ok && i < parts(); ++i)
        ok = ems_part(i, false);
    m_.ems_release(get(r::handle));
    return ok;
}

// ---- swap file ----

// Writes or reads every part in chunks of 32768 bytes, then the remaining
// paragraphs; a short transfer is a failure.
bool Swapper::file_parts(Word handle, bool out) {
    for (Word i = 0; i < parts(); ++i) {
        Word seg = part_segment(i);
        for (Word left = part_size(i); left > 0;) {
            // A part of 5000 paragraphs goes in chunks of 2048, 2048 and 904. The segment
            // advances, not the offset, so each transfer starts at offset 0.
            Word n = std::min(left, chunk_paragraphs);
            Word bytes = Word(n * 16);
            Call c =
                out ? m_.write_file(handle, seg, 0, bytes) : m_.read_file(handle, seg, 0, bytes);
            // DOS reports a full disk by a smaller count without an error, so the count is
            // compared too.
            if (!c.ok() || c.value != bytes)
                return false;
            seg = Word(seg + n);
            left = Word(left - n);
        }
    }
    return true;
}

bool Swapper::file_save() {
    if (m_.byte(ds_, r::swap_file) == 0)
        return false;
    Call c = m_.create_file(ds_, r::swap_file, hidden);
    if (!c.ok())
        return false;
    Word h = c.value;
    set(r::handle, h);
    bool ok = file_parts(h, true);
    // The close stands first in the condition so that it runs even after a failed write.
    ok = m_.close_file(h).ok() && ok;
    if (!ok) {
        // Half a copy of the program is of no use to anyone.
        m_.delete_file(ds_, r::swap_file);
        return false;
    }
    set(r::reload_routine, medium_file);
    return true;
}

bool Swapper::file_reload() {
    Call c = m_.open_file(ds_, r::swap_file, read_write_shared);
    bool ok = c.ok();
    if (ok) {
        ok = file_parts(c.value, false);
        m_.close_file(c.value);
    }
    // Deleted whether or not the copy could be read.
    m_.delete_file(ds_, r::swap_file);
    return ok;
}

}  // namespace

int swap_run(Machine& m, const std::string& program, const std::string& arguments,
             std::uint8_t& exit_byte, const std::string& swap_file) {
    Swapper s(m);
    Word ds = resident_segment(m);
    // Checked before prepare, so a refusal leaves the machine as it was. Equal length is refused
    // too: the NUL needs a byte.
    if (program.size() >= r::path_room) {
        // No cut path: it would start another program.
        exit_byte = path_not_found;
        return swap_start_failed;
    }
    s.prepare(program, arguments, swap_file);

    s.set(r::status, swap_ran);
    m.set_byte(ds, r::exit_byte, 0);
    s.set(r::reload_routine, 0);
    s.set(r::saved_stack, m.ss);
    s.set(r::saved_stack + 2, m.sp);
    // The caller's stack may lie in memory about to be released, so the work runs on a stack in
    // the resident area. It grows down, hence the pointer starts at its end.
    m.ss = ds;
    m.sp = r::private_stack + r::private_stack_size;

    if (!s.survey()) {
        s.set(r::status, swap_cannot_shrink);
    } else if (!s.save()) {
        s.set(r::status, swap_cannot_save);
    } else if (!s.release_memory()) {
        // A failed reload inside release_memory has set the graver status, which must not be
        // overwritten.
        if (s.get(r::status) != swap_cannot_reload)
            s.set(r::status, swap_cannot_shrink);
    } else {
        s.start_child();
        // Also runs when the child did not start: start_child has then set swap_start_failed,
        // which stays unless the reload fails as well.
        if (!s.reload(Word(s.parts() - 1)))
            s.reload_failed();
    }

    m.ss = s.get(r::saved_stack);
    m.sp = s.get(r::saved_stack + 2);
    exit_byte = m.byte(ds, r::exit_byte);
    return s.get(r::status);
}

}  // namespace swap
