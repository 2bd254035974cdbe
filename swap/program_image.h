// The running program's image in the model machine: a system block, the
// program's environment block, its main block (the prefix, the swapper's
// resident area, then the rest of the program) and the further blocks it
// owns, with free memory after them. Each program builds it at start, so a
// swapped child moves that image out and back for real.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "swap/machine.h"

namespace swap {

struct ImageShape {
    std::string name = "WELDPACK";  // the main block's name, 8 characters at most
    Word main_paragraphs = 0x1800;  // the whole main block, prefix included
    struct Block {
        Word paragraphs;
        bool own = true;  // false: another program's block
    };
    std::vector<Block> further = {{0x0400}, {0x0200}};
    Word environment_paragraphs = 0x0040;
};

// Lays the image out in a fresh machine and makes it the running program.
// Every byte the program owns after the resident area is filled with a
// pattern that depends on its address.
void build_image(Machine& m, const ImageShape& shape);

// The pattern byte of a linear address.
std::uint8_t image_byte(std::size_t linear_address);

// A machine with the running program's image built in it, its main block
// named `name`. Each program's main makes one at start and hands it to what
// runs a child swapped.
std::unique_ptr<Machine> make_program_machine(const std::string& name);

}  // namespace swap
