// Merge benchmark: packets from the project's packet writer merged by the
// engine (personal scan, unpacking, packing, HEADERS.DAT rebuilt), against a
// plain copy of the same bytes and `cp -r` of its input, measured in the same
// run, in this process and as whole processes; pairs of cases timed in the
// same rounds; and whole agenda jobs of weldpack on stored zips against the
// plain tools doing the same unpacking, copying and packing. Every figure is
// printed with its goal beside it, never checked.
//
//   merge_bench [--repeat N] [--quick] [CASE...]
//   merge_bench --write CASE DIR            the case's packets, for a profiler
//   merge_bench --merge-process CASE DIR    one merge of them (DIR is changed)
//   merge_bench --write-job CASE DIR        its agenda job's tree (DIR/tree), for a profiler
//
// Every case is a destination and a source packet of the same BBS: 10 % of
// the source repeats destination messages (same conference and number), 5 %
// of the messages are personal, 10 % marked in the reader's mark files, every
// conference keeps at most 80 % of what it receives, and a names file keeps
// the messages to or from two names. Child processes are started from a
// small helper process made before any packet is.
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
#include "formats/control_record.h"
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
    {"plain", "2 x 100,000, no HEADERS.DAT", 100000, 50, 0, 2, false, "base"},
    {"small", "2 x 10,000", 10000, 50, 0, 2, true, ""},
    {"million", "2 x 1,000,000", 1000000, 50, 0, 2, true, "small"},
    {"small-plain", "2 x 10,000, no HEADERS.DAT", 10000, 50, 0, 2, false, ""},
    {"million-plain", "2 x 1,000,000, no HEADERS.DAT", 1000000, 50, 0, 2, false, "small-plain"},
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
    dos::PosixEnv env;
    weld::MergeEngine engine(env, weld::silent_progress(), config, names, setup);
    weld::ExtendedHeaders extended(env);
    for (int side = 0; side < 2; ++side) {
        std::string d = dos::with_slash((dir / kSides[side]).string());
        engine.set_has_krd(engine.has_krd() || weld::MergeEngine::any_krd(env, d));
        if (!extended.add_packet(side, d).ok() ||
            !engine.scan_personal(d, d + "MESSAGES.DAT").ok() ||
            !engine.unpack_messages(d + "MESSAGES.DAT", d).ok())
            std::exit(2);
        if (side == 0) {
            // As a merge run clears the destination's processed files: its
            // index and mark files are left for packing to write over.
            engine.leave_for_packing(d, env.find_names(d + "*.KRD"));
            env.delete_file(d + "MESSAGES.DAT");
        }
    }
    std::string dest = dos::with_slash((dir / "OLD").string());
    engine.set_report_placements(extended.any());
    weld::PackResult result;
    if (!engine.pack_messages(dest, dest + "MESSAGES.DAT", result).ok())
        std::exit(2);
    if (!extended.write(dest, result.messages).ok())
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

// ---- the rounds ------------------------------------------------------------------

// What one case measured, one value per round.
struct Measured {
    Range in_process, whole, cpu, vs_cp;
    std::vector<double> per_message, cpu_per_message, floor_per_message;
    std::size_t floor_files = 0, written = 0;
    long peak_kb = 0;
};

std::string goal_text(const char* goal) {
    return std::string("goal ") + goal;
}

// One round of a case: the merge and the plain copy in this process, then
// the merge, the plain copy and `cp -r` of its input as whole processes.
void measure_round(bench::Spawner& spawner, const std::string& self, const Case& c,
                   const fs::path& pristine, const fs::path& run, Measured& m) {
    const double messages = 2.0 * c.per_side;
    prepare(pristine, run);
    auto start = Clock::now();
    m.written = merge(c, run);
    double merge_time = seconds_since(start);
    std::uintmax_t out_bytes = output_bytes(run);
    prepare(pristine, run);
    start = Clock::now();
    plain_copy(run, out_bytes);
    m.in_process.add(merge_time / seconds_since(start));
    if (c.conferences > 50) {
        prepare(pristine, run);
        m.floor_per_message.push_back(file_floor(run, m.floor_files) * 1e6 / messages);
    }
    prepare(pristine, run);
    ProcessRun merged = spawner.run(self, {"--merge-process", c.key, run.string()});
    m.peak_kb = std::max(m.peak_kb, merged.peak_kb);
    prepare(pristine, run);
    ProcessRun copied =
        spawner.run(self, {"--copy-process", run.string(), std::to_string(out_bytes)});
    prepare(pristine, run);
    fs::create_directories(run / "CP");
    ProcessRun cp = spawner.run(
        "cp", {"-r", (run / "OLD").string(), (run / "NEW").string(), (run / "CP").string()});
    m.whole.add(merged.seconds / copied.seconds);
    m.cpu.add(merged.cpu_seconds / std::max(copied.cpu_seconds, 1e-3));
    m.vs_cp.add(merged.seconds / cp.seconds);
    m.per_message.push_back(merged.seconds * 1e6 / messages);
    m.cpu_per_message.push_back(merged.cpu_seconds * 1e6 / messages);
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Per round, a's value over b's.
Range round_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    Range r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        r.add(a[i] / b[i]);
    return r;
}

// ---- whole agenda jobs --------------------------------------------------------------

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        if (access((fs::path(dirs.substr(start, end - start)) / program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void write_script(const fs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (char ch : p.string())
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// A case's packets as stored zips (zip -0), in `dir`/BENCH.QWK and BENCH.QW1.
void write_stored_packets(const Case& c, const fs::path& dir, bench::Spawner& spawner) {
    write_case(c, dir);
    for (const auto& [side, name] : {std::pair{"OLD", "BENCH.QWK"}, std::pair{"NEW", "BENCH.QW1"}})
        spawner.run("sh",
                    {"-c", "zip -q -0 -j " + quoted(dir / name) + " " + quoted(dir / side) + "/*"});
}

// The tree weldpack runs an agenda job in: WELDPACK.CTL whose archivers are
// zip -0 and unzip, the case's configuration and names file, the packets.
void prepare_job_tree(const Case& c, const fs::path& packets, const fs::path& tree) {
    fs::remove_all(tree);
    for (const char* d : {"DEST", "SOURCE", "WORK", "CFG"})
        fs::create_directories(tree / d);
    fs::copy_file(packets / "BENCH.QWK", tree / "DEST" / "BENCH.QWK");
    fs::copy_file(packets / "BENCH.QW1", tree / "SOURCE" / "BENCH.QW1");
    weld::CtlRecord ctl;
    weld::set_control_defaults(ctl, tree.string());
    weld::default_option_bytes(ctl, true);
    ctl.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, "storezip -a");
    ctl.set_text(weld::CtlRecord::kDearchiveUtility, weld::CtlRecord::kCommandWidth,
                 "storeunzip -o");
    std::ofstream(tree / "WELDPACK.CTL", std::ios::binary)
        .write(reinterpret_cast<const char*>(ctl.bytes().data()),
               std::streamsize(ctl.bytes().size()));
    // The archivers are called as "-a PACKET DIR/*.*" and "-o PACKET DIR".
    write_script(tree / "storezip", "exec zip -q -0 -j \"$2\" \"${3%/*}\"/*");
    write_script(tree / "storeunzip", "exec unzip -qq -o \"$2\" -d \"$3\"");
    // Every message kept, whatever today is: the job writes what the plain
    // tools write, less the repeated messages.
    weld::BbsConfig config = make_config(c);
    for (auto& e : config.conferences)
        e = {65535, 65535};
    dos::PosixEnv env;
    if (!weld::store_bbs_config(env, (tree / "CFG" / "BENCH.CFG").string(), config))
        std::exit(2);
    std::string names = "ALL\r\n";
    for (int i = 2; i < c.names; ++i)
        names += "READER NUMBER " + std::to_string(i) + ", 1, 2\r\n";
    std::ofstream(weld::names_file_path((tree / "CFG" / "BENCH.CFG").string()), std::ios::binary)
        << names << "SYSOP\r\n";
    std::ofstream(tree / "AGENDA.TXT", std::ios::binary)
        << "C  BENCH.CFG\r\nD  BENCH.QWK\r\nS  BENCH.QW1\r\nB\r\n";
}

// The plain tools on the same bytes: both packets unzipped, the
// destination's files copied, both MESSAGES.DAT concatenated, the result
// zipped with -0 and synced.
std::string plain_tools_script(const fs::path& packets, const fs::path& work) {
    fs::path a = work / "A", b = work / "B", n = work / "N", out = work / "OUT.QWK";
    return "unzip -qq -o " + quoted(packets / "BENCH.QWK") + " -d " + quoted(a) +
           " && unzip -qq -o " + quoted(packets / "BENCH.QW1") + " -d " + quoted(b) + " && mkdir " +
           quoted(n) + " && cp " + quoted(a) + "/* " + quoted(n) + " && cat " +
           quoted(a / "MESSAGES.DAT") + " " + quoted(b / "MESSAGES.DAT") + " > " +
           quoted(n / "MESSAGES.DAT") + " && zip -q -0 -j " + quoted(out) + " " + quoted(n) +
           "/* && sync " + quoted(out);
}

void job_rows(bench::Spawner& spawner, const fs::path& root, int repeat) {
    std::printf(
        "\nWhole agenda jobs on stored zips (zip -0 and unzip as the archivers) "
        "against the plain tools on the same bytes, whole processes:\n");
    if (!on_path("zip") || !on_path("unzip")) {
        std::printf("    skipped: zip and unzip are not on PATH\n");
        return;
    }
    const std::string weldpack =
        (fs::path(fs::canonical("/proc/self/exe")).parent_path() / "weldpack").string();
    const Case* cases[] = {find_case("base"), find_case("conferences")};
    std::vector<double> job[2], plain[2], job_cpu[2], plain_cpu[2];
    for (int i = 0; i < 2; ++i)
        write_stored_packets(*cases[i], root / "job" / cases[i]->key, spawner);
    for (int r = 0; r < repeat; ++r) {
        for (int i = 0; i < 2; ++i) {
            fs::path packets = root / "job" / cases[i]->key;
            fs::path tree = root / "job" / "tree";
            prepare_job_tree(*cases[i], packets, tree);
            ProcessRun w = spawner.run(
                "sh", {"-c", "cd " + quoted(tree) + " && exec env WELDDIR=" + quoted(tree) +
                                 " PATH=" + quoted(tree) + ":\"$PATH\" " +
                                 quoted(fs::path(weldpack)) + " AGENDA.TXT"});
            std::ifstream log(tree / "WELDPACK.LOG");
            std::string text((std::istreambuf_iterator<char>(log)), {});
            if (text.find("failed") != std::string::npos) {
                std::fprintf(stderr, "the agenda job failed:\n%s", text.c_str());
                std::exit(2);
            }
            fs::path work = root / "job" / "plain";
            fs::remove_all(work);
            fs::create_directories(work);
            ProcessRun p = spawner.run("sh", {"-c", plain_tools_script(packets, work)});
            job[i].push_back(w.seconds);
            plain[i].push_back(p.seconds);
            job_cpu[i].push_back(w.cpu_seconds);
            plain_cpu[i].push_back(p.cpu_seconds);
        }
    }
    Range base = round_ratios(job[0], plain[0]);
    // Per round, the growth of the job's time from 50 to 2,000 conferences
    // over that of the plain tools.
    auto growth_of = [repeat](const std::vector<double>* a, const std::vector<double>* b) {
        Range growth;
        for (std::size_t r = 0; r < std::size_t(repeat); ++r)
            growth.add((a[1][r] / a[0][r]) / (b[1][r] / b[0][r]));
        return growth;
    };
    Range growth = growth_of(job, plain);
    std::printf("    %-56s %18s  %s\n", "agenda job / plain tools, 2 x 100,000",
                ratio_text(base).c_str(), goal_text("<= 1.05").c_str());
    std::printf("    %-56s %18s  %s\n", "the same at 2,000 conferences",
                ratio_text(round_ratios(job[1], plain[1])).c_str(), "(no goal of its own)");
    std::printf("    %-56s %18s  %s\n",
                "growth per message, 2,000 conferences vs 50, over the plain tools' own",
                ratio_text(growth).c_str(), goal_text("<= 1.2").c_str());
    // The user and system time of the processes and their children, which a
    // busy machine disturbs less than the clock.
    std::printf("    %-56s %18s  %s\n", "the same growth, by user and system time",
                ratio_text(growth_of(job_cpu, plain_cpu)).c_str(), goal_text("<= 1.2").c_str());
    std::printf("    %-56s %.3f s against %.3f s (2,000 conferences: %.3f s against %.3f s)\n",
                "medians", median_of(job[0]), median_of(plain[0]), median_of(job[1]),
                median_of(plain[1]));
    fs::remove_all(root / "job");
}

// The groups of cases run in the same rounds: a case is set against the
// one it names, which runs in the same round just before it.
void run_benchmark(bench::Spawner& spawner, const std::string& self,
                   const std::vector<const Case*>& wanted, int repeat, const fs::path& root) {
    std::vector<const Case*> cases;
    for (const Case* c : wanted) {
        const Case* against = *c->against ? find_case(c->against) : nullptr;
        if (against && std::find(cases.begin(), cases.end(), against) == cases.end())
            cases.push_back(against);
        if (std::find(cases.begin(), cases.end(), c) == cases.end())
            cases.push_back(c);
    }
    std::map<std::string, Measured> measured;
    for (const Case* c : cases)
        write_case(*c, root / c->key / "packets");
    // The packets written go to the disk first: written back during the
    // rounds (some 800 MB with the million cases), they slowed the cases
    // timed first.
    sync();
    for (int r = 0; r < repeat; ++r)
        for (const Case* c : cases)
            measure_round(spawner, self, *c, root / c->key / "packets", root / c->key / "run",
                          measured[c->key]);
    for (const Case* c : cases)
        fs::remove_all(root / c->key);

    std::printf(
        "Whole processes, merge against a plain copy of the same bytes (goal <= 2.0) and "
        "against cp -r of its input (goal <= 1.8):\n");
    std::printf("%-40s %8s %8s %18s %18s %18s %18s %8s %8s %8s\n", "case", "in", "out",
                "/ plain copy", "/ cp -r", "cpu / plain copy", "in-process", "us/msg", "cpu us",
                "peak MB");
    for (const Case* c : cases) {
        const Measured& m = measured[c->key];
        std::printf("%-40s %8d %8zu %18s %18s %18s %18s %8.3f %8.3f %8.1f\n", c->title,
                    2 * c->per_side, m.written, ratio_text(m.whole).c_str(),
                    ratio_text(m.vs_cp).c_str(), ratio_text(m.cpu).c_str(),
                    ratio_text(m.in_process).c_str(), median_of(m.per_message),
                    median_of(m.cpu_per_message), double(m.peak_kb) / 1024);
    }
    std::printf(
        "\nTime per message of a case over that of another, both timed in each round "
        "(whole processes):\n");
    for (const Case* c : cases) {
        if (!*c->against || !measured.count(c->against))
            continue;
        const Measured& m = measured[c->key];
        const Measured& base = measured[c->against];
        const bool like_for_like = c->per_side >= 1000000;
        std::printf("    %-40s / %-13s %18s  %s\n", c->title, c->against,
                    ratio_text(round_ratios(m.per_message, base.per_message)).c_str(),
                    like_for_like ? goal_text("<= 1.1").c_str() : "(no goal of its own)");
        if (!m.floor_per_message.empty()) {
            // A note: a floor the benchmark chose itself, taken off both.
            double floor = median_of(m.floor_per_message);
            double base_floor =
                base.floor_per_message.empty() ? 0.0 : median_of(base.floor_per_message);
            std::printf(
                "        note: %zu bare file operations alone take %.3f us/msg; the rest "
                "is %.2f x that of \"%s\"\n",
                m.floor_files, floor,
                (median_of(m.per_message) - floor) / (median_of(base.per_message) - base_floor),
                c->against);
        }
    }
    for (const Case* c : cases)
        if (c->per_side >= 1000000 && c->headers)
            std::printf("\n    peak resident memory, %s: %.1f MB  %s\n", c->title,
                        double(measured[c->key].peak_kb) / 1024, goal_text("< 64 MB").c_str());
    std::fflush(stdout);
    if (std::find(cases.begin(), cases.end(), find_case("base")) != cases.end() &&
        std::find(cases.begin(), cases.end(), find_case("conferences")) != cases.end())
        job_rows(spawner, root, repeat);
    std::printf("\nratios: median (lowest-highest) of %d rounds\n", repeat);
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
    // The tree of a case's agenda job, for a profiler's runs of weldpack.
    if (argc == 4 && std::string(argv[1]) == "--write-job" && find_case(argv[2])) {
        bench::Spawner spawner;
        const fs::path packets = fs::path(argv[3]) / "packets";
        write_stored_packets(*find_case(argv[2]), packets, spawner);
        prepare_job_tree(*find_case(argv[2]), packets, fs::path(argv[3]) / "tree");
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--copy-process") {
        plain_copy(argv[2], std::uintmax_t(std::strtoull(argv[3], nullptr, 10)));
        return 0;
    }

    // Made before any packet is, while this process is small.
    bench::Spawner spawner;
    int repeat = 3;
    std::vector<const Case*> cases;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--quick") {
            for (const char* k : {"base", "conferences"})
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
    run_benchmark(spawner, self, cases, repeat, root);
    fs::remove_all(root);
    return 0;
}
