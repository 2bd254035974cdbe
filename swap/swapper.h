// The memory swapper: lets a child program run with nearly all conventional
// memory free. It copies most of the program's memory to extended memory
// (XMS), expanded memory (EMS 4.0 or later) or a hidden swap file, gives that
// memory back to DOS, starts the child and waits for it, then takes the
// memory back at the very same segments and reloads the copy.
//
// It runs over the model of swap/machine.h. What stays in memory
// while the child runs is the resident area: the program's prefix (100h
// bytes), then the swapper's data laid out below, then its resident code.
// Everything after that -- the rest of the program's main block and every
// further block the program owns, at most 16 of them, found by walking the
// block chain from the program's own block to the last -- is saved and
// released. The storage holds the main block's saved part and then each
// further block whole, in the order found, with no header and no gaps, the
// same on all three media:
//   XMS        (total / 64) + 1 KB, moved from conventional memory (handle 0,
//              segment:offset) at a running offset;
//   EMS        (total / 1024) + 1 pages of 16 KB, moved region by region to
//              page = offset / 16384 and offset mod 16384;
//   swap file  created hidden over any file of that name, written in chunks
//              of 32768 bytes and then the remaining paragraphs, read back
//              the same way and deleted.
// When the memory cannot be had back at the same segments, or the copy
// cannot be read back, the program is gone: the swapper writes
// "\r\nSWAP: Unable to reload program.\r\n" to standard error and ends the
// process with exit code 255.
#pragma once

#include <cstdint>
#include <string>

#include "swap/machine.h"

namespace swap {

// Offsets of the swapper's data from the start of the resident area (the
// segment after the prefix). Paths hold a POSIX path and its NUL.
namespace resident {
constexpr Word path_room = 4096;
constexpr Word status = 0;
constexpr Word prefix = 2;
constexpr Word block_size = 4;
constexpr Word kept_size = 6;
constexpr Word first_saved = 8;
constexpr Word main_saved = 10;
constexpr Word total_saved = 12;
constexpr Word further_count = 14;
constexpr Word further = 16;  // 16 entries: segment, size in paragraphs
constexpr Word further_room = 16;
constexpr Word handle = further + 4 * further_room;
constexpr Word saved_stack = handle + 2;  // segment, pointer
constexpr Word private_stack = saved_stack + 4;
constexpr Word private_stack_size = 320;
constexpr Word program_path = private_stack + private_stack_size;
constexpr Word command_tail = program_path + path_room;  // length, 127 characters, CR
constexpr Word start_block = command_tail + 1 + 127 + 1;
constexpr Word control_blocks = start_block + 14;  // two of 16 bytes
constexpr Word exit_byte = control_blocks + 32;
constexpr Word reload_routine = exit_byte + 1;
constexpr Word failure_message = reload_routine + 2;  // 35 bytes, then its length
constexpr Word failure_length = failure_message + 35;
constexpr Word xms_entry = failure_length + 2;
constexpr Word xms_move = xms_entry + 4;  // 16 bytes
constexpr Word ems_move = xms_move + 16;  // 18 bytes
constexpr Word running_offset = ems_move + 18;
constexpr Word swap_file = running_offset + 4;
constexpr Word data_size = swap_file + path_room;
// The reload routines and the child's start, which stay in memory too.
constexpr Word code_size = 0x0200;
}  // namespace resident

// Paragraphs from the prefix to the end of the resident code.
constexpr Word resident_paragraphs = (0x100 + resident::data_size + resident::code_size + 15) / 16;

// The most characters of argument text a child is given.
constexpr std::size_t tail_room = 127;

constexpr char failure_text[] = "\r\nSWAP: Unable to reload program.\r\n";

// Where the program's data lies: the resident area, after the prefix.
inline Word resident_segment(const Machine& m) {
    return Word(m.prefix_segment() + 0x10);
}

enum SwapStatus {
    swap_ran = 0,
    swap_cannot_shrink = 1,
    swap_cannot_save = 2,
    swap_start_failed = 3,
    swap_cannot_reload = 4
};

// Runs the program with the argument text (at most 127 characters reach it)
// swapped out of the machine's memory. Status 0: the child ran and the exit
// byte holds the low byte of its return code. 1: the program's memory cannot
// be handed back to DOS (nothing is lost: what was released came back).
// 2: no medium takes the copy; nothing was changed. 3: the child could not be
// started; the exit byte holds the DOS error code; the program was reloaded.
// 4: the copy cannot be read back, so the program is gone: the swapper has
// said so on standard error ("SWAP: Unable to reload program."), and the
// caller can only end the process, with exit code 255.
int swap_run(Machine& m, const std::string& program, const std::string& arguments,
             std::uint8_t& exit_byte, const std::string& swap_file);

}  // namespace swap
