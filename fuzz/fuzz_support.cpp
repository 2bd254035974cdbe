/*
 * Gives the fuzz targets a scratch directory that lives until the process exits, and carries
 * several files in one input. fresh_scratch makes the directory at its first call and empties it
 * at each one, so paths from before hold nothing afterwards. Joining what split_parts returns
 * gives back the same bytes.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "dos/dos.h"
#include "dos/names.h"

namespace fs = std::filesystem;

namespace weldfuzz {

const char kPartMarker[] = "\n=WeLd=\n";

namespace {

std::string make_scratch() {
    std::string base =
        fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = dos::join(base, "weldfuzz.XXXXXX");
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a scratch directory in " + base);
    // Static because the exit handler captures nothing, and constructed before atexit is called,
    // so that it is destroyed only after the handler has run.
    static std::string made;
    made = tmpl;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(made, ec);
    });
    return dos::with_slash(tmpl);
}

}  // namespace

const std::string& fresh_scratch() {
    static const std::string dir = make_scratch();
    for (const auto& e : fs::directory_iterator(dir))
        fs::remove_all(e.path());
    return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size) {
    std::string all(reinterpret_cast<const char*>(data), size);
    std::string marker = kPartMarker;
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // There is at least one part, even for empty input, so callers may use parts[0]. A marker at
    // the very end gives an empty last part.
    for (;;) {
        std::size_t at = all.find(marker, pos);
        if (at == std::string::npos) {
            parts.push_back(all.substr(pos));
            return parts;
        }
        parts.push_back(all.substr(pos, at - pos));
        pos = at + marker.size();
    }
}

std::string join_parts(const std::vector<std::string>& parts) {
    std::string all;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            all += kPartMarker;
        all += parts[i];
    }
    return all;
}

}  // namespace weldfuzz
