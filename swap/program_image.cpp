#include "swap/program_image.h"

#include <cstring>
#include <memory>

#include "swap/swapper.h"

extern char** environ;

namespace swap {

namespace {

constexpr Word system_owner = 0x0008;
constexpr Word other_program = 0x0060;

void fill(Machine& m, Word segment, std::uint32_t paragraphs) {
    std::size_t start = Machine::linear(segment, 0);
    for (std::size_t a = start; a < start + std::size_t(paragraphs) * 16; ++a)
        m.arena()[a] = image_byte(a);
}

// The environment strings that fit, an empty one, then the count 1 and the
// program's name, as DOS lays the block out.
void write_environment(Machine& m, Word segment, Word paragraphs, const std::string& name) {
    std::size_t room = std::size_t(paragraphs) * 16;
    std::size_t tail = 1 + 2 + name.size() + 1;
    std::size_t at = 0;
    for (char** e = environ; e && *e; ++e) {
        std::size_t n = std::strlen(*e) + 1;
        if (at + n + tail > room)
            break;
        std::memcpy(m.at(segment, Word(at)), *e, n);
        at += n;
    }
    m.set_byte(segment, Word(at++), 0);
    m.set_word(segment, Word(at), 1);
    m.set_text(segment, Word(at + 2), name);
}

}  // namespace

std::uint8_t image_byte(std::size_t a) {
    return std::uint8_t((a * 2654435761u) >> 13 ^ a);
}

void build_image(Machine& m, const ImageShape& shape) {
    // Low memory: the system's block first.
    m.set_prefix_segment(system_owner);
    m.allocate(0x00FF);
    Call env = m.allocate(shape.environment_paragraphs);
    Call main = m.allocate(shape.main_paragraphs);
    Word psp = main.value;
    m.set_prefix_segment(psp);
    m.set_block_owner(Word(env.value - 1), psp);
    m.set_block_owner(Word(psp - 1), psp);
    std::uint8_t* name = m.at(Word(psp - 1), 8);
    std::memset(name, 0, 8);
    std::memcpy(name, shape.name.data(), std::min<std::size_t>(shape.name.size(), 8));
    for (const auto& b : shape.further) {
        Call c = m.allocate(b.paragraphs);
        if (!b.own)
            m.set_block_owner(Word(c.value - 1), other_program);
        fill(m, c.value, b.paragraphs);
    }

    // The prefix: its end, the environment and an empty command tail.
    m.set_byte(psp, 0, 0xCD);
    m.set_byte(psp, 1, 0x20);
    m.set_word(psp, 2, m.top_segment());
    m.set_word(psp, 0x2C, env.value);
    m.set_byte(psp, 0x81, 0x0D);
    write_environment(m, env.value, shape.environment_paragraphs, shape.name);

    // The resident area: the swapper's data, its failure message, its code.
    Word ds = resident_segment(m);
    std::memcpy(m.at(ds, resident::failure_message), failure_text, 35);
    m.set_word(ds, resident::failure_length, 35);
    std::memset(m.at(ds, resident::data_size), 0x90, resident::code_size);

    // The rest of the program, its stack at the top of the main block.
    fill(m, Word(psp + resident_paragraphs), shape.main_paragraphs - resident_paragraphs);
    m.ss = Word(psp + shape.main_paragraphs - 0x100);
    m.sp = 0x0FFE;
}

std::unique_ptr<Machine> make_program_machine(const std::string& name) {
    auto machine = std::make_unique<Machine>();
    ImageShape shape;
    shape.name = name;
    build_image(*machine, shape);
    return machine;
}

}  // namespace swap
