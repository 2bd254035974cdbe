// What the fuzz targets share: a scratch directory of the process and the
// parts of an input that holds several files. The layers they drive end no
// program: a damaged input comes back as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace weldfuzz {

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
