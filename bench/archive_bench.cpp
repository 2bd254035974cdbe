// Archiver benchmark: weldzip against zip -j and weldunzip against unzip -o,
// as whole processes measured side by side in one run, on packets from the
// project's packet writer. weldzip and weldunzip are taken from this
// program's own directory, zip and unzip from PATH (a row is skipped, and
// says so, when they are not installed). Figures are printed, never checked.
//
//   archive_bench [--repeat N]
//   archive_bench --write CASE DIR   writes case CASE's files (1-4) into DIR,
//                                    for timing one command by hand
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "bench/process_timing.h"
#include "engine/packetgen/packetgen.h"

namespace fs = std::filesystem;
namespace pg = weld::packetgen;

namespace {

struct Case {
    const char* title;
    int messages;
    int conferences;
};

// `--write` picks a case by its place here, counted from 1, so reordering the table changes what
// each number means. The second and fourth cases have the same message count over 50 and 2,000
// conferences, which sets the cost of the spread apart from that of sheer volume.
const Case kCases[] = {
    {"2,700 messages, 20 conferences", 2700, 20},
    {"27,000 messages, 50 conferences", 27000, 50},
    {"270,000 messages, 50 conferences", 270000, 50},
    {"27,000 messages, 2,000 conferences", 27000, 2000},
};

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    // The `<=` lets an empty last entry be looked at too: for "/bin:" the second pass has `start`
    // 5, equal to the size, and tests the bare program name in the current directory. An unset
    // PATH gets that one pass as well.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        fs::path p = fs::path(dirs.substr(start, end - start)) / program;
        if (access(p.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Counts one flat directory; a subdirectory in it would make `file_size` throw.
std::uintmax_t bytes_of(const fs::path& dir) {
    std::uintmax_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += fs::file_size(e.path());
    return n;
}

void fresh_directory(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
}

void write_files(const Case& c, const fs::path& dir) {
    pg::Options o;
    o.bbs_id = "BENCH";
    o.conferences = c.conferences;
    o.messages = c.messages;
    o.max_lines = 6;
    o.personal_every = 20;
    pg::write_packet(pg::generate(o), dir.string());
}

// Ratios of our time to theirs, one sample per repeat, so 0.50 means ours took half as long.
// `print_row` needs at least one sample in each, since a median of none would read outside the
// vector.
struct Row {
    bench::Range wall, cpu;
};

void print_row(const char* what, const Row& r) {
    std::printf("    %-24s %20s %20s\n", what, bench::ratio_text(r.wall).c_str(),
                bench::ratio_text(r.cpu).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    if (argc == 4 && std::string(argv[1]) == "--write") {
        int n = std::atoi(argv[2]);
        if (n < 1 || n > int(std::size(kCases))) {
            std::fprintf(stderr, "archive_bench: no case %s (1-%zu)\n", argv[2], std::size(kCases));
            return 2;
        }
        write_files(kCases[n - 1], argv[3]);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
            // Text or a number below 1 becomes 1: the rows need a sample, and the title needs the
            // archive a run leaves behind.
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: archive_bench [--repeat N] | --write CASE DIR\n");
            return 2;
        }
    }
    // Resolving the link gives the directory of the running binary, whatever the current directory
    // or the way it was started.
    fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    std::string weldzip = (bin / "weldzip").string(), weldunzip = (bin / "weldunzip").string();
    for (const std::string& p : {weldzip, weldunzip}) {
        if (access(p.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "archive_bench: %s is not built\n", p.c_str());
            return 2;
        }
    }
    bool have_zip = on_path("zip"), have_unzip = on_path("unzip");
    if (!have_zip || !have_unzip)
        std::printf("%s not installed (sh scripts/deps.sh installs them): %s skipped\n",
                    !have_zip && !have_unzip ? "zip and unzip are"
                    : !have_zip              ? "zip is"
                                             : "unzip is",
                    !have_zip && !have_unzip ? "every row" : "its rows");

    // The process ID keeps benchmarks running at the same time out of each other's files.
    fs::path root = fs::temp_directory_path() / ("weld-archive-bench-" + std::to_string(getpid()));
    std::printf("%-40s %20s %20s\n", "packet", "wall-clock", "user + system");
    for (const Case& c : kCases) {
        fs::path files = root / "files";
        write_files(c, files);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(files))
            names.push_back(e.path().string());
        // Directory order is unspecified; sorting fixes the order of the arguments zip gets.
        std::sort(names.begin(), names.end());

        fs::path ours = root / "OURS.QWK", theirs = root / "THEIRS.QWK", out = root / "out";
        Row zip_row, synced_row, unzip_row;
        for (int r = 0; r < repeat; ++r) {
            // The old archive goes before the clock starts, so that no run finds the last one's
            // result. For zip this matters because it updates an existing archive instead of
            // starting over.
            fs::remove(ours);
            bench::ProcessRun a =
                bench::run_process(weldzip, {"-a", ours.string(), (files / "*.*").string()}, true);
            if (have_zip) {
                fs::remove(theirs);
                // No shell stands between, so zip gets every name spelled out, while weldzip above
                // receives the `*.*` pattern itself and has to expand it.
                std::vector<std::string> args = {"-q", "-j", theirs.string()};
                args.insert(args.end(), names.begin(), names.end());
                bench::ProcessRun b = bench::run_process("zip", args, true);
                zip_row.wall.add(a.seconds / b.seconds);
                // The floor of 1 ms keeps the division finite when the child's CPU time is
                // measured as zero: 0.02 s against 0 gives 20.
                zip_row.cpu.add(a.cpu_seconds / std::max(b.cpu_seconds, 1e-3));
                // weldzip writes its archive to the disk before it renames
                // it into place; zip's, once written there too.
                bench::ProcessRun s = bench::run_process("sync", {theirs.string()}, true);
                // Only zip's side is charged for the sync. With weldzip at 0.20 s, zip at 0.30 s
                // and sync at 0.10 s, the plain row gets 0.67 and this one 0.50.
                synced_row.wall.add(a.seconds / (b.seconds + s.seconds));
                synced_row.cpu.add(a.cpu_seconds / std::max(b.cpu_seconds + s.cpu_seconds, 1e-3));
            }
            // Both take apart the same archive, into an empty directory.
            fs::path packet = have_zip ? theirs : ours;
            fresh_directory(out);
            // From here `a` holds the weldunzip run, so the weldzip ratios have to be taken before
            // it.
            a = bench::run_process(weldunzip, {"-o", packet.string(), out.string() + "/"}, true);
            if (have_unzip) {
                // Emptied again because weldunzip has just filled it; unzip would otherwise spend
                // its time overwriting.
                fresh_directory(out);
                bench::ProcessRun b =
                    bench::run_process("unzip", {"-o", packet.string(), "-d", out.string()}, true);
                unzip_row.wall.add(a.seconds / b.seconds);
                unzip_row.cpu.add(a.cpu_seconds / std::max(b.cpu_seconds, 1e-3));
            }
        }
        char title[96];
        // The zipped size is that of weldzip's archive from the last repeat, even when the
        // unpacking rows used zip's.
        std::snprintf(title, sizeof title, "%s: %.1f MB in %zu files, %.1f MB zipped", c.title,
                      double(bytes_of(files)) / 1e6, names.size(),
                      double(fs::file_size(ours)) / 1e6);
        std::printf("%s\n", title);
        if (have_zip) {
            print_row("weldzip / zip -j", zip_row);
            print_row("weldzip / zip -j; sync", synced_row);
        }
        if (have_unzip)
            print_row("weldunzip / unzip -o", unzip_row);
        std::fflush(stdout);
        // The next case lists and sums whatever it finds in `files`, so nothing of this one may
        // stay behind.
        fs::remove_all(root);
    }
    fs::remove_all(root);
    std::printf("ratios: ours / theirs, median (lowest-highest) of %d runs of whole processes\n",
                repeat);
    return 0;
}
