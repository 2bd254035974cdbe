// Engine-level merge of two generated packets of 100,000 messages each in 50
// conferences, against a plain copy of the same input and output bytes.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/merge_engine.h"
#include "engine/packetgen/packetgen.h"
#include "services/startup.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads every input file and writes `out_bytes` bytes, in 64 KB pieces.
void plain_copy(const std::vector<std::string>& inputs, std::uintmax_t out_bytes,
                const std::string& target) {
    std::vector<char> buf(65536);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::uintmax_t written = 0;
    for (int pass = 0; written < out_bytes; ++pass) {
        for (const std::string& in_path : inputs) {
            std::ifstream in(in_path, std::ios::binary);
            while (in && written < out_bytes) {
                in.read(buf.data(), std::streamsize(buf.size()));
                std::streamsize n = in.gcount();
                if (n <= 0)
                    break;
                if (pass == 0 || written < out_bytes) {
                    std::streamsize w = std::streamsize(
                        std::min<std::uintmax_t>(std::uintmax_t(n), out_bytes - written));
                    out.write(buf.data(), w);
                    written += std::uintmax_t(w);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    fs::path root = fs::temp_directory_path() / "weld-merge-bench";
    fs::remove_all(root);
    weld::packetgen::Options o;
    o.bbs_id = "BENCH";
    o.conferences = 50;
    o.messages = messages;
    o.max_lines = 6;
    o.personal_every = 97;
    o.seed = 1;
    o.first_number = 1;
    weld::packetgen::write_packet(weld::packetgen::generate(o), (root / "OLD").string());
    o.seed = 2;
    o.first_number = messages / 2 + 1;  // half of them repeat the destination's
    weld::packetgen::write_packet(weld::packetgen::generate(o), (root / "NEW").string());
    fs::create_directories(root / "WORK");
    std::string old_dat = (root / "OLD" / "MESSAGES.DAT").string();
    std::string new_dat = (root / "NEW" / "MESSAGES.DAT").string();
    fs::copy_file(old_dat, (root / "input0.dat").string());
    fs::copy_file(new_dat, (root / "input1.dat").string());
    std::uintmax_t in_bytes = fs::file_size(old_dat) + fs::file_size(new_dat);

    weld::BbsConfig config = weld::new_bbs_config("BENCH");
    weld::fit_to_conferences(config, 49);
    for (auto& e : config.conferences)
        e = {65535, 65535};
    weld::NamesList names;
    std::uint16_t today = weld::day_number("01-15-26", 0);

    auto start = Clock::now();
    std::size_t packed = 0;
    {
        weld::MergeEngine engine(config, names, {(root / "WORK").string(), today, true});
        for (const char* side : {"OLD", "NEW"}) {
            std::string dir = (root / side).string() + "/";
            engine.scan_personal(dir, dir + "MESSAGES.DAT");
            engine.unpack_messages(dir + "MESSAGES.DAT", dir);
        }
        fs::remove(old_dat);
        packed = engine.pack_messages((root / "OLD").string(), old_dat).messages.size();
    }
    double merge_time = seconds_since(start);
    std::uintmax_t out_bytes = fs::file_size(old_dat);

    start = Clock::now();
    plain_copy({(root / "input0.dat").string(), (root / "input1.dat").string()}, out_bytes,
               (root / "copy.dat").string());
    double copy_time = seconds_since(start);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("messages in: %d + %d, out: %zu\n", messages, messages, packed);
    std::printf("bytes in: %ju, out: %ju\n", in_bytes, out_bytes);
    std::printf("merge time: %.3f s\n", merge_time);
    std::printf("plain copy time: %.3f s\n", copy_time);
    std::printf("ratio: %.1f\n", copy_time > 0 ? merge_time / copy_time : 0.0);
    std::printf("peak memory: %ld KB\n", usage.ru_maxrss);
    fs::remove_all(root);
    return 0;
}
