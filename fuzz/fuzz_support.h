// What the fuzz targets share: a scratch directory of the process, the parts
// of an input that holds several files, and fatal errors that end one input
// instead of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace weldfuzz {

// Thrown by a fatal error in place of ending the program: a damaged input
// may end the program with its message, which is no fault.
struct ProgramEnded {
    int exit_code = 0;
};
// Makes the next fatal error throw ProgramEnded; called for every input.
void catch_program_ends();

// A directory of this process (under /dev/shm when there is one), emptied by
// each call. Ends in '/'.
const std::string& fresh_scratch();

void write_file(const std::string& path, const std::string& bytes);

// An input that carries several files holds them one after another, each
// ended by this marker (the last one needs none).
extern const char kPartMarker[];
std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size);
std::string join_parts(const std::vector<std::string>& parts);

}  // namespace weldfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
