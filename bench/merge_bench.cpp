// Merge benchmark: packets from the project's packet writer merged by the
// engine (personal scan, unpacking, packing, HEADERS.DAT rebuilt), against a
// plain copy of the same bytes measured in the same run, both in this process
// and as whole processes.
//
//   merge_bench [--repeat N] [--quick] [CASE...]
//   merge_bench --write CASE DIR            the case's packets, for a profiler
//   merge_bench --merge-process CASE DIR    one merge of them (DIR is changed)
//
// Every case is a destination and a source packet of the same BBS: 10 % of
// the source repeats destination messages (same conference and number), 5 %
// of the messages are personal, 10 % marked in the reader's mark files, every
// conference keeps at most 80 % of what it receives, and a names file keeps
// the messages to or from two names. Figures are printed, never checked.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/process_timing.h"
#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "engine/extended_headers.h"
#include "engine/merge_engine.h"
#include "engine/packetgen/packetgen.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "services/startup.h"

namespace fs = std::filesystem;
namespace pg = weld::packetgen;
using bench::Clock;
using bench::ProcessRun;
using bench::Range;
using bench::ratio_text;
using bench::run_process;
using bench::seconds_since;

namespace {

struct Case {
    const char* key;
    const char* title;
    int per_side;         // messages in each packet
    int conferences;      // conferences the messages spread over
    int big_conference;   // when not 0: this many messages of each packet in conference 0
    int names;            // lines of the names file (two of them match)
    bool headers;         // HEADERS.DAT with a section for every message
    const char* against;  // the case whose time per message this one's is set against
};

const Case kCases[] = {
    {"base", "2 x 100,000, 50 conferences", 100000, 50, 0, 2, true, ""},
    {"conferences", "2 x 100,000, 2,000 conferences", 100000, 2000, 0, 2, true, "base"},
    {"big", "2 x 100,000, one conference of 50,000", 100000, 50, 50000, 2, true, "base"},
    {"names", "2 x 100,000, 10,000 names", 100000, 50, 0, 10000, true, "base"},
    {"small", "2 x 10,000", 10000, 50, 0, 2, true, "base"},
    {"plain", "2 x 100,000, no HEADERS.DAT", 100000, 50, 0, 2, false, "base"},
    {"million", "2 x 1,000,000, no HEADERS.DAT", 1000000, 50, 0, 2, false, "plain"},
};

const char* const kToday = "01-15-26";
const char* const kSides[] = {"OLD", "NEW"};

// ---- the packets ------------------------------------------------------------------

pg::Packet make_side(const Case& c, unsigned seed, long first_number) {
    pg::Options o;
    o.bbs_id = "BENCH";
    o.conferences = c.conferences;
    o.messages = c.per_side - c.big_conference;
    o.max_lines = 6;
    o.personal_every = 20;
    o.seed = seed;
    o.first_number = first_number;
    o.date = kToday;
    pg::Packet p = pg::generate(o);
    if (c.big_conference) {
        o.conferences = 1;
        o.messages = c.big_conference;
        o.first_number = first_number + c.per_side;
        pg::Packet big = pg::generate(o);
        p.messages.insert(p.messages.begin(), big.messages.begin(), big.messages.end());
    }
    p.write_krd = true;
    std::mt19937 rng(seed * 7 + 1);
    for (pg::Message& m : p.messages)
        m.marked = rng() % 10 == 0;
    return p;
}

void write_headers(const pg::Packet& p, const std::vector<std::uint64_t>& offsets,
                   const std::string& path) {
    std::string text;
    for (std::size_t i = 0; i < p.messages.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "[%llx]\n", (unsigned long long)offsets[i]);
        text += name;
        text += "Subject: " + p.messages[i].subject + "\n";
        text += "Sender: " + p.messages[i].from + "\n";
    }
    std::ofstream(path, std::ios::binary) << text;
}

// Writes both packets of a case into `dir`/OLD and `dir`/NEW.
void write_case(const Case& c, const fs::path& dir) {
    pg::Packet dest = make_side(c, 1, 1);
    pg::Packet source = make_side(c, 2, 10 * c.per_side + 1);
    // 10 % of the source are the destination's messages once more.
    std::mt19937 rng(3);
    std::size_t repeats = source.messages.size() / 10;
    source.messages.resize(source.messages.size() - repeats);
    for (std::size_t i = 0; i < repeats; ++i)
        source.messages.push_back(dest.messages[rng() % dest.messages.size()]);
    std::stable_sort(
        source.messages.begin(), source.messages.end(),
        [](const pg::Message& a, const pg::Message& b) { return a.conference < b.conference; });
    for (int side = 0; side < 2; ++side) {
        const pg::Packet& p = side == 0 ? dest : source;
        std::string d = (dir / kSides[side]).string();
        std::vector<std::uint64_t> offsets;
        pg::write_packet(p, d, &offsets);
        if (c.headers)
            write_headers(p, offsets, dos::join(d, "HEADERS.DAT"));
    }
}

// ---- the merge --------------------------------------------------------------------

weld::BbsConfig make_config(const Case& c) {
    weld::BbsConfig config = weld::new_bbs_config("BENCH");
    weld::fit_to_conferences(config, c.conferences - 1);
    // About 80 % of what a conference receives (both sides, less repeats).
    long received = long(c.per_side - c.big_conference) * 19 / 10 / c.conferences;
    for (auto& e : config.conferences)
        e = {std::uint16_t(std::min(65535L, std::max(1L, received * 8 / 10))), 30};
    if (c.big_conference)
        config.conferences[0].max_messages = 65535;
    return config;
}

weld::NamesList make_names(const Case& c) {
    std::string text = "ALL\r\n";
    for (int i = 2; i < c.names; ++i)
        text += "READER NUMBER " + std::to_string(i) + ", 1, 2\r\n";
    text += "SYSOP\r\n";
    return weld::parse_names_file(text);
}

// Merges `dir`/NEW into `dir`/OLD as a merge run does, with `dir`/WORK as
// the work directory. Returns the number of messages written.
std::size_t merge(const Case& c, const fs::path& dir) {
    weld::BbsConfig config = make_config(c);
    weld::NamesList names = make_names(c);
    weld::MergeSetup setup{(dir / "WORK").string(), weld::day_number(kToday, 0), true};
    setup.work_dir_emptied = true;
    weld::MergeEngine engine(dos::system_env(), weld::silent_progress(), config, names, setup);
    weld::ExtendedHeaders extended(dos::system_env());
    for (int side = 0; side < 2; ++side) {
        std::string d = dos::with_slash((dir / kSides[side]).string());
        engine.set_has_krd(engine.has_krd() || weld::MergeEngine::any_krd(dos::system_env(), d));
        if (!extended.add_packet(side, d).ok() ||
            !engine.scan_personal(d, d + "MESSAGES.DAT").ok() ||
            !engine.unpack_messages(d + "MESSAGES.DAT", d).ok())
            std::exit(2);
        if (side == 0) {
            // As a merge run clears the destination's processed files: its
            // index and mark files are left for packing to write over.
            engine.leave_for_packing(d, dos::system_env().find_names(d + "*.KRD"));
            dos::system_env().delete_file(d + "MESSAGES.DAT");
        }
    }
    std::string dest = dos::with_slash((dir / "OLD").string());
    engine.set_report_placements(extended.any());
    weld::PackResult result;
    if (!engine.pack_messages(dest, dest + "MESSAGES.DAT", result).ok())
        std::exit(2);
    std::vector<weld::MessageOrigin> placements;
    placements.reserve(result.messages.size());
    for (const weld::PackedMessage& m : result.messages)
        if (m.origin >= 0)
            placements.push_back(
                {m.origin, std::uint32_t(m.origin_offset), std::uint32_t(m.new_offset)});
    if (!extended.write(dest, placements).ok())
        std::exit(2);
    return std::size_t(engine.run_total() - engine.run_dupes());
}

// ---- the plain copy ---------------------------------------------------------------

// Reads every file of both packets and writes `out_bytes` bytes, in 64 KB
// pieces: the floor of a merge that reads its packets and writes the new one.
void plain_copy(const fs::path& dir, std::uintmax_t out_bytes) {
    std::vector<char> buf(65536);
    int out = ::open((dir / "copy.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::uintmax_t written = 0;
    for (const char* side : kSides) {
        for (const auto& e : fs::directory_iterator(dir / side)) {
            int in = ::open(e.path().c_str(), O_RDONLY);
            for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;) {
                std::size_t w =
                    std::size_t(std::min<std::uintmax_t>(std::uintmax_t(n), out_bytes - written));
                if (w && ::write(out, buf.data(), w) != ssize_t(w))
                    std::exit(2);
                written += w;
            }
            ::close(in);
        }
    }
    // What the output has beyond the input (never, with these packets).
    std::fill(buf.begin(), buf.end(), 0);
    while (written < out_bytes) {
        std::size_t w = std::size_t(std::min<std::uintmax_t>(buf.size(), out_bytes - written));
        if (::write(out, buf.data(), w) != ssize_t(w))
            std::exit(2);
        written += w;
    }
    ::close(out);
}

// The file operations a merge cannot leave out, bare: each conference's
// mark file of both packets opened and read and its index's size asked, and
// the destination's index and mark files written again in place (opened,
// written with as many bytes as before, closed). Returns the seconds they
// took and the count of files.
double file_floor(const fs::path& run, std::size_t& files) {
    auto conference_file = [](const fs::path& p) {
        std::string x = p.extension().string();
        return (x == ".NDX" || x == ".KRD") && p.stem() != "PERSONAL";
    };
    std::vector<std::pair<fs::path, std::string>> dest;
    std::vector<fs::path> marks, indexes;
    for (const char* side : kSides)
        for (const auto& e : fs::directory_iterator(run / side))
            if (conference_file(e.path()))
                (e.path().extension() == ".KRD" ? marks : indexes).push_back(e.path());
    for (const auto& e : fs::directory_iterator(run / "OLD"))
        if (conference_file(e.path())) {
            std::ifstream in(e.path(), std::ios::binary);
            dest.emplace_back(e.path(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
    files = marks.size() + indexes.size() + dest.size();
    char buf[2048];
    auto start = Clock::now();
    for (const fs::path& m : marks) {
        int fd = ::open(m.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::read(fd, buf, sizeof buf);
            ::close(fd);
        }
    }
    for (const fs::path& i : indexes) {
        struct stat st {};
        (void)::stat(i.c_str(), &st);
    }
    for (const auto& d : dest) {
        int fd = ::open(d.first.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            (void)::write(fd, d.second.data(), d.second.size());
            ::close(fd);
        }
    }
    return seconds_since(start);
}

// ---- runs -------------------------------------------------------------------------

// A fresh copy of the case's packets in `run`, and an empty work directory.
void prepare(const fs::path& pristine, const fs::path& run) {
    fs::remove_all(run);
    fs::create_directories(run / "WORK");
    for (const char* side : kSides)
        fs::copy(pristine / side, run / side);
}

std::uintmax_t output_bytes(const fs::path& run) {
    std::uintmax_t n = 0;
    for (const auto& e : fs::directory_iterator(run / "OLD"))
        if (e.path().filename() != "CONTROL.DAT")
            n += fs::file_size(e.path());
    return n;
}

const Case* find_case(const std::string& key) {
    for (const Case& c : kCases)
        if (key == c.key)
            return &c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = fs::canonical("/proc/self/exe").string();
    // The child processes of a run.
    if (argc == 4 && std::string(argv[1]) == "--merge-process") {
        merge(*find_case(argv[2]), argv[3]);
        // The peak of this program's own memory, not of the one it was forked from.
        std::ifstream status("/proc/self/status");
        std::ofstream peak(fs::path(argv[3]) / "PEAK");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peak << std::strtol(line.c_str() + 6, nullptr, 10);
        return 0;
    }
    // The packets of a case, written for a profiler's runs of --merge-process.
    if (argc == 4 && std::string(argv[1]) == "--write" && find_case(argv[2])) {
        write_case(*find_case(argv[2]), argv[3]);
        fs::create_directories(fs::path(argv[3]) / "WORK");
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--copy-process") {
        plain_copy(argv[2], std::uintmax_t(std::strtoull(argv[3], nullptr, 10)));
        return 0;
    }

    int repeat = 3;
    std::vector<const Case*> cases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--quick") {
            for (const char* k : {"base", "small"})
                cases.push_back(find_case(k));
        } else if (const Case* c = find_case(a)) {
            cases.push_back(c);
        } else {
            std::fprintf(stderr, "usage: merge_bench [--repeat N] [--quick] [CASE...]\ncases:");
            for (const Case& k : kCases)
                std::fprintf(stderr, " %s", k.key);
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    if (cases.empty())
        for (const Case& c : kCases)
            cases.push_back(&c);

    fs::path root = fs::temp_directory_path() / ("weld-merge-bench-" + std::to_string(getpid()));
    std::printf("%-40s %9s %9s %18s %18s %18s %9s %9s %8s\n", "case", "in", "out", "in-process",
                "whole processes", "their cpu time", "us/msg", "cpu us/msg", "peak MB");
    std::map<std::string, double> per_message_of, cpu_per_message_of, floor_of;
    for (const Case* c : cases) {
        fs::path pristine = root / c->key / "packets";
        fs::path run = root / c->key / "run";
        write_case(*c, pristine);
        Range in_process, whole, cpu, per_message, cpu_per_message, floor_per_message;
        std::size_t floor_files = 0;
        long peak_kb = 0;
        std::size_t written = 0;
        for (int r = 0; r < repeat; ++r) {
            prepare(pristine, run);
            auto start = Clock::now();
            written = merge(*c, run);
            double merge_time = seconds_since(start);
            std::uintmax_t out_bytes = output_bytes(run);
            prepare(pristine, run);
            start = Clock::now();
            plain_copy(run, out_bytes);
            double copy_time = seconds_since(start);
            in_process.add(merge_time / copy_time);
            per_message.add(merge_time * 1e6 / (2.0 * c->per_side));
            prepare(pristine, run);
            floor_per_message.add(file_floor(run, floor_files) * 1e6 / (2.0 * c->per_side));

            prepare(pristine, run);
            ProcessRun m = run_process(self, {"--merge-process", c->key, run.string()});
            long peak = 0;
            std::ifstream(run / "PEAK") >> peak;
            peak_kb = std::max(peak_kb, peak);
            prepare(pristine, run);
            ProcessRun p =
                run_process(self, {"--copy-process", run.string(), std::to_string(out_bytes)});
            whole.add(m.seconds / p.seconds);
            cpu.add(m.cpu_seconds / std::max(p.cpu_seconds, 1e-3));
            cpu_per_message.add(m.cpu_seconds * 1e6 / (2.0 * c->per_side));
        }
        std::printf("%-40s %9d %9zu %18s %18s %18s %9.3f %9.3f %8.1f\n", c->title, 2 * c->per_side,
                    written, ratio_text(in_process).c_str(), ratio_text(whole).c_str(),
                    ratio_text(cpu).c_str(), per_message.median(), cpu_per_message.median(),
                    double(peak_kb) / 1024);
        per_message_of[c->key] = per_message.median();
        floor_of[c->key] = floor_per_message.median();
        cpu_per_message_of[c->key] = cpu_per_message.median();
        if (per_message_of.count(c->against))
            std::printf("%-40s time per message: %.2f (cpu %.2f) x that of \"%s\"\n", "",
                        per_message.median() / per_message_of[c->against],
                        cpu_per_message.median() / cpu_per_message_of[c->against], c->against);
        if (per_message_of.count(c->against) && c->conferences > 50)
            std::printf(
                "%-40s %zu bare file operations alone: %.3f us/msg; the rest: %.2f x that "
                "of \"%s\" (its own taken off too)\n",
                "", floor_files, floor_per_message.median(),
                (per_message.median() - floor_per_message.median()) /
                    (per_message_of[c->against] - floor_of[c->against]),
                c->against);
        std::fflush(stdout);
        fs::remove_all(root / c->key);
    }
    fs::remove_all(root);
    std::printf(
        "ratios: merge time / plain-copy time, median (lowest-highest) of %d runs;\n"
        "cpu: the user and system time of the whole processes\n",
        repeat);
    return 0;
}
