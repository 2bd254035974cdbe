// A small model of the machine a program swaps itself out of, for the memory
// swapper: conventional memory as a byte arena with its chain of
// memory-control blocks, the DOS calls the swapper makes (memory blocks,
// files, name parsing, full paths, starting a program and its return code,
// writing to standard error, ending the process), an XMS driver and an EMS
// driver whose presence, capacity and failure points can be set.
//
// Memory. Segment S is the linear address S * 16; the arena holds the whole
// first megabyte and a little more, so every segment:offset lies inside it.
// Segment 0 holds the interrupt vectors (the EMS driver is found through
// vector 67h). The block chain starts at `first_block` and ends below
// `top_segment`; each block is one header paragraph -- type 'M', or 'Z' for
// the last, the owner's prefix segment (0: free) and the size in paragraphs --
// followed by its data. The model keeps free memory tidy where DOS leaves it
// as it was: a released block is cleared to 0 and merged with the free blocks
// beside it. So nothing of released memory survives, and only what the
// swapper copied out can come back.
//
// A program start (function 4Bh) gives the child what DOS gives it: a copy of
// the environment block and the largest free block, with its prefix written
// (command tail at 80h, the two control blocks at 5Ch and 6Ch) and the rest
// filled as a loaded program fills it. Then a real process runs the program
// file with the words of the tail and is waited for, and its blocks are
// released when it ends. The tail's words are read as the POSIX shell reads
// words (blanks separate them, quotes and backslashes keep blanks inside one),
// with no expansion of any kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "swap/swap_files.h"

namespace swap {

using Word = std::uint16_t;

// The DOS error codes the model gives.
enum DosError : Word {
    bad_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_files = 4,
    access_denied = 5,
    bad_handle = 6,
    blocks_destroyed = 7,
    no_memory = 8,
    bad_block = 9,
    bad_environment = 10,
    bad_format = 11,
};

// A call's outcome: error 0 (carry clear) with its value, or the error code.
struct Call {
    Word error = 0;
    Word value = 0;
    bool ok() const { return error == 0; }
};

// What the system says about a program it could not start or that ran:
// `start_errno` is 0 when it ran, and then `exit_code` is its exit code, or
// 128 + the signal that killed it.
struct ChildEnd {
    int start_errno = 0;
    int exit_code = 0;
};

// The DOS error code for the reason a program file could not be started.
Word dos_error_for(int start_errno);

// The words of a command tail as the child program receives them.
std::vector<std::string> tail_words(const std::string& tail);

class Machine {
  public:
    static constexpr std::size_t arena_size = 0x110000;
    static constexpr Word first_block = 0x0100;

    // Conventional memory up to (not including) `top_segment`, one free block.
    explicit Machine(Word top_segment = 0xA000);

    std::vector<std::uint8_t>& arena() { return arena_; }
    const std::vector<std::uint8_t>& arena() const { return arena_; }
    static std::size_t linear(Word segment, Word offset) {
        return std::size_t(segment) * 16 + offset;
    }
    std::uint8_t* at(Word segment, Word offset) { return &arena_[linear(segment, offset)]; }
    std::uint8_t byte(Word segment, Word offset) const { return arena_[linear(segment, offset)]; }
    Word word(Word segment, Word offset) const;
    void set_byte(Word segment, Word offset, std::uint8_t v) {
        arena_[linear(segment, offset)] = v;
    }
    void set_word(Word segment, Word offset, Word v);
    // A NUL-terminated text at segment:offset, and writing one there.
    std::string text(Word segment, Word offset) const;
    void set_text(Word segment, Word offset, const std::string& text);
    Word top_segment() const { return top_; }

    // Block headers: the header paragraph of the block whose data is at seg.
    char block_type(Word header) const { return char(byte(header, 0)); }
    Word block_owner(Word header) const { return word(header, 1); }
    Word block_size(Word header) const { return word(header, 3); }
    void set_block_owner(Word header, Word owner) { set_word(header, 1, owner); }

    // ---- DOS calls ----
    // 62h: the running program's prefix segment (also the owner of the blocks
    // it allocates).
    Word prefix_segment() const { return psp_; }
    void set_prefix_segment(Word psp) { psp_ = psp; }
    // 48h, 4Ah, 49h on data segments; a failure of 48h or 4Ah gives in `value`
    // the largest size that was possible.
    Call allocate(Word paragraphs);
    Call resize(Word segment, Word paragraphs);
    Call release(Word segment);

    // 3Ch (attributes: bit 1 hidden), 3Dh (access in the low two bits), 3Fh,
    // 40h, 3Eh, 41h. Handles are the system's; paths are NUL-terminated texts
    // in the arena. Handle 2 is standard error.
    Call create_file(Word segment, Word offset, Word attributes);
    Call open_file(Word segment, Word offset, Word mode);
    Call read_file(Word handle, Word segment, Word offset, Word count);
    Call write_file(Word handle, Word segment, Word offset, Word count);
    Call close_file(Word handle);
    Call delete_file(Word segment, Word offset);
    // 60h: the full form of the path at source into the buffer of `room`
    // bytes at target (path_not_found when it does not fit).
    Call full_path(Word source_segment, Word source_offset, Word target_segment, Word target_offset,
                   Word room);
    // 29h with "skip leading separators": parses the name at segment:offset
    // into the control block; value = the offset after the name.
    Call parse_name(Word segment, Word offset, Word block_segment, Word block_offset);
    // 4B00h: starts the program named at path with the program start block
    // and waits for it. 4Dh: its return code (type in the high byte).
    Call exec(Word path_segment, Word path_offset, Word block_segment, Word block_offset);
    Word return_code() const { return return_code_; }

    // ---- drivers ----
    struct Xms {
        bool present = false;
        std::uint32_t free_kb = 0;   // what all its blocks may take together
        int fail_move = 0;           // the nth move from now on fails (0: none)
        std::vector<Word> requests;  // sizes asked, in KB
        std::map<Word, std::vector<std::uint8_t>> blocks;
        int moves = 0;
        Word next_handle = 1;
    } xms;
    struct Ems {
        Word free_pages = 0;
        int fail_move = 0;
        std::vector<Word> requests;  // pages asked
        std::map<Word, std::vector<std::uint8_t>> handles;
        int moves = 0;
        Word next_handle = 1;
    } ems;
    static constexpr std::uint32_t ems_page = 16384;
    // An XMS driver with that much free memory.
    void install_xms(std::uint32_t kb) {
        xms.present = true;
        xms.free_kb = kb;
    }
    // Puts an EMS driver of that version (BCD, 0x40 is 4.0) in low memory
    // with its device name, and points vector 67h at it; version 0 takes it
    // away again.
    void install_ems(std::uint8_t version);

    // Interrupt 2Fh 4300h: 80h when an XMS driver is present; 4310h: its entry.
    std::uint8_t xms_installed() const { return xms.present ? 0x80 : 0x00; }
    std::uint32_t xms_entry() const { return xms.present ? 0x00C00000u : 0; }
    // XMS functions 09h, 0Bh (move block at segment:offset), 0Ah.
    Call xms_allocate(Word kb);
    Call xms_move(Word segment, Word offset);
    Call xms_free(Word handle);
    // EMS functions 46h (version in the low byte), 43h, 5700h, 45h.
    Call ems_version() const;
    Call ems_allocate(Word pages);
    Call ems_move(Word segment, Word offset);
    Call ems_release(Word handle);

    // ---- registers and test seams ----
    Word ss = 0, sp = 0;
    // Where a child's standard output and error go: a file (created or
    // emptied, standard input then /dev/null), or empty for the program's own.
    std::string child_output;
    // Runs the program file with its words and output; the default starts a
    // real process with the program's environment and waits for it.
    std::function<ChildEnd(const std::string& program, const std::vector<std::string>& words,
                           const std::string& output)>
        start_child;
    // Called while a child runs, with the memory as the child has it.
    std::function<void(Machine&)> during_child;
    // The nth release from now on fails (0: none); a start fails with this
    // DOS error (0: none); the least memory a child needs, in paragraphs.
    int fail_release = 0;
    Word fail_start = 0;
    Word child_paragraphs = 0x1000;

  private:
    bool valid_header(Word header) const;
    Word previous_block(Word header) const;  // 0 when it is the first
    void clear(Word segment, std::uint32_t paragraphs);
    void merge_with_next(Word header);
    Call free_block(Word segment);
    void write_header(Word header, char type, Word owner, Word size);
    std::uint8_t* span(std::uint32_t linear_address, std::uint32_t length);

    std::vector<std::uint8_t> arena_;
    Word top_;
    Word psp_ = 0;
    Word return_code_ = 0;
    int releases_ = 0;
    std::shared_ptr<HeldSwapFile> held_;  // the swap file created last, till deleted
};

}  // namespace swap
