// weldunzip on any bytes: listed, then extracted into an empty directory
// under limits small enough for a fuzzer's pace.
#include <filesystem>
#include <sstream>

#include "dos/env.h"
#include "fuzz/fuzz_support.h"
#include "tools/unzip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = weldfuzz::fresh_scratch();
    weldfuzz::write_file(dir + "P.QWK", std::string(reinterpret_cast<const char*>(data), size));
    std::filesystem::create_directory(dir + "OUT");
    weld::ExtractLimits limits;
    limits.max_bytes = 16 << 20;
    limits.max_entries = 2000;
    std::ostringstream out, err;
    dos::PosixEnv env;
    weld::list_archive(env, dir + "P.QWK", out, err);
    weld::extract_archive(env, dir + "P.QWK", dir + "OUT/", {}, out, err, limits);
    weld::extract_archive(env, dir + "P.QWK", dir + "OUT/", {"CONTROL.DAT", "*.NDX"}, out, err,
                          limits);
    // Nothing may come out beside the target directory.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name != "P.QWK" && name != "OUT")
            __builtin_trap();
    }
    for (const auto& e : std::filesystem::directory_iterator(dir + "OUT")) {
        if (!e.is_regular_file() || e.is_symlink())
            __builtin_trap();
    }
    return 0;
}
