/*
 * Checks what weldunzip extracts, lists and refuses, each test working in a temporary directory of
 * its own. Most tests make a packet with make_archive, the zip command or Python, run the
 * extraction and compare file_tree of the target with a map of names to contents, so a stray file
 * fails a test as surely as a missing one. The built program is run through the shell where the
 * command line, environment or combined output matters. Where the exact warnings, the limits or
 * the count of directory reads matter, extract calls the library in this process instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "dos/dos.h"
#include "dos/env.h"
#include "tests/support/system_env.h"
#include "tests/tools/tools_support.h"
#include "tools/unzip_extract.h"

namespace fs = std::filesystem;
using testsupport::file_tree;
using testsupport::read_text;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_text;
using toolstest::Entry;
using toolstest::make_archive;
using toolstest::make_zip_bomb;
using toolstest::run_shell;
using toolstest::run_tool;

namespace {

// A small packet's worth of files: binary, empty, compressible, mixed case.
void fill_packet_dir(const std::string& dir) {
    fs::create_directories(dir);
    std::string binary;
    // The product stays below 2^31 (69999 * 7919 is 554322081), so the int does not overflow. The
    // cast keeps the low byte: i = 1 gives 7919 >> 3 = 989 = 0x3DD, stored as 0xDD.
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) >> 3);
    write_text(dir + "/MESSAGES.DAT", binary);
    write_text(dir + "/CONTROL.DAT", "HispaMSX BBS\r\nMadrid\r\n");
    write_text(dir + "/PERSONAL.NDX", "");
    write_text(dir + "/001.ndx", std::string(3000, 'A'));
}

TEST(Weldunzip, ReadsInfoZipArchivesLikeUnzip) {
    TempDir t;
    fill_packet_dir(t.file("src"));
    // zip runs inside src, so the entries carry bare names, and the packet goes one level up,
    // where it cannot show in the tree of src that the result is compared with.
    ASSERT_EQ(run_shell("cd " + shell_quote(t.file("src")) + " && zip -q -X ../P.QWK *").code, 0);
    fs::create_directory(t.file("ours"));
    auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("ours") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(file_tree(t.file("ours")), file_tree(t.file("src")));
}

TEST(Weldunzip, ExtractsCorpusPacketsLikeUnzip) {
    WELD_REQUIRE_CORPUS();
    for (std::string name :
         {"hispamsx/HISPAMSX.qwk", "vision3/TESTBBS.QWK", "vision3/VISION3.QWK"}) {
        TempDir t;
        auto packet = testsupport::copy_from_corpus(name, t.path());
        ASSERT_TRUE(packet);
        fs::create_directory(t.file("ours"));
        fs::create_directory(t.file("theirs"));
        auto r = run_tool("weldunzip", {"-o", *packet, t.file("ours") + "/"});
        ASSERT_EQ(r.code, 0) << name << ": " << r.output;
        ASSERT_EQ(run_shell("unzip -o -q " + shell_quote(*packet) + " -d " +
                            shell_quote(t.file("theirs")))
                      .code,
                  0);
        auto ours = file_tree(t.file("ours"));
        // Without this check two empty trees would compare equal, and a run that extracted nothing
        // on either side would pass.
        EXPECT_FALSE(ours.empty()) << name;
        EXPECT_EQ(ours, file_tree(t.file("theirs"))) << name;
    }
}

TEST(Weldunzip, ReadsOtherArchiveFormats) {
    // xar's table of contents is XML, which libarchive reads with libxml2.
    for (std::string format : {"tar", "tar.gz", "7zip", "cpio", "xar"}) {
        TempDir t;
        make_archive(t.file("P.QWK"), format,
                     {{Entry::file, "CONTROL.DAT", "line\r\n"},
                      {Entry::directory, "sub/", ""},
                      {Entry::file, "sub/001.NDX", std::string(5000, '\x01')}});
        fs::create_directory(t.file("out"));
        auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("out") + "/"});
        ASSERT_EQ(r.code, 0) << format << ": " << r.output;
        // Folders are dropped on the way out: sub/001.NDX lands as 001.NDX directly in the target.
        // file_tree lists directories as well, so the missing "sub" here also says that the
        // directory entry made nothing.
        std::map<std::string, std::string> want = {{"CONTROL.DAT", "line\r\n"},
                                                   {"001.NDX", std::string(5000, '\x01')}};
        EXPECT_EQ(file_tree(t.file("out")), want) << format;
    }
}

struct Extraction {
    int code = 0;
    std::string out, err;
};

// Runs the extraction in this process, which keeps standard output and error apart and lets a test
// pass its limits directly. With no names given every entry is a candidate. The directory is
// passed with its closing slash, as on the command line.
Extraction extract(const std::string& packet, const std::string& dir,
                   const weld::ExtractLimits& limits = {},
                   const std::vector<std::string>& names = {}) {
    std::ostringstream out, err;
    Extraction x;
    x.code = weld::extract_archive(testsupport::system_env(), packet, dir, names, out, err, limits);
    x.out = out.str();
    x.err = err.str();
    return x;
}

// Entries that would land outside the target, make links or devices, or
// carry control characters are skipped with a warning (the name shown
// escaped); the good entries still come out, in every format.
TEST(Weldunzip, NeverWritesOutsideTheTarget) {
    for (std::string format : {"zip", "tar", "7zip", "cpio"}) {
        TempDir t;
        std::string outside = t.file("outside");
        fs::create_directories(outside);
        fs::create_directories(t.file("target"));
        // The order matters, as the warnings are compared as one text in archive order. LINK comes
        // before LINK/THROUGH.TXT on purpose: had the link been made, the next entry could be
        // written through it into the outside directory.
        std::vector<Entry> entries = {
            {Entry::file, "../ESCAPED.TXT", "up"},
            {Entry::file, "sub/../../ESCAPED2.TXT", "up"},
            {Entry::file, outside + "/ABSOLUTE.TXT", "abs"},
            {Entry::symlink, "LINK", outside},
            {Entry::file, "LINK/THROUGH.TXT", "via link"},
            {Entry::file, "\x1B]2;MESSAGES.DAT\x07", "escape"},
            {Entry::file, "GOOD.TXT", "good"},
        };
        // Collects the warnings for the entry kinds that only some of the formats are given here:
        // the hard link in tar, the device and the fifo in tar and cpio. They are pushed last, so
        // their warnings close the expected text.
        std::string links;
        if (format == "tar") {
            entries.push_back({Entry::hardlink, "HARD", outside + "/victim"});
            links = "weldunzip: warning: skipped HARD (link)\n";
        }
        if (format == "tar" || format == "cpio") {
            entries.push_back({Entry::device, "TTY", ""});
            entries.push_back({Entry::fifo, "PIPE", ""});
            links +=
                "weldunzip: warning: skipped TTY (device)\n"
                "weldunzip: warning: skipped PIPE (special file)\n";
        }
        make_archive(t.file("BAD.QWK"), format, entries);
        // The hard link entry points at this file and LINK at its directory, so it must exist
        // before the extraction for a write through either to show.
        write_text(outside + "/victim", "untouched");

        auto x = extract(t.file("BAD.QWK"), t.file("target") + "/");
        // Skipped entries are warnings and leave the exit code at 0, unlike a refused duplicate,
        // which makes the run return 1.
        EXPECT_EQ(x.code, 0) << format;
        EXPECT_EQ(x.err,
                  "weldunzip: warning: skipped ../ESCAPED.TXT (name leading out of the directory "
                  "(\"..\"))\n"
                  "weldunzip: warning: skipped sub/../../ESCAPED2.TXT (name leading out of the "
                  "directory (\"..\"))\n"
                  "weldunzip: warning: skipped " +
                      outside +
                      "/ABSOLUTE.TXT (absolute name)\n"
                      "weldunzip: warning: skipped LINK (link)\n"
                      "weldunzip: warning: skipped \\x1B]2;MESSAGES.DAT\\x07 (control character "
                      "in the name)\n" +
                      links)
            << format;
        // THROUGH.TXT loses its LINK folder like any other folder and comes out as a plain file in
        // the target.
        std::map<std::string, std::string> want = {{"GOOD.TXT", "good"},
                                                   {"THROUGH.TXT", "via link"}};
        EXPECT_EQ(file_tree(t.file("target")), want) << format;
        std::map<std::string, std::string> untouched = {{"victim", "untouched"}};
        EXPECT_EQ(file_tree(outside), untouched) << format;
        // Both names would resolve to the parent of the target: target/../ESCAPED.TXT, and
        // target/sub/../../ESCAPED2.TXT, where the first ".." only undoes "sub". That parent is
        // the temporary directory looked at here.
        EXPECT_FALSE(fs::exists(t.file("ESCAPED.TXT")));
        EXPECT_FALSE(fs::exists(t.file("ESCAPED2.TXT")));
    }
}

// Two entries that land on one name (case-blind, or through folders) would
// leave only the second: the first is kept, the second refused, and the run
// fails so that no one takes the packet for whole.
TEST(Weldunzip, RefusesASecondEntryOfTheSameName) {
    for (std::string format : {"zip", "tar", "7zip", "cpio"}) {
        TempDir t;
        fs::create_directories(t.file("target"));
        // The second entry collides by case alone, the third only after its folder is dropped as
        // well. CONTROL.DAT stands last to show that a refusal does not end the run: the entries
        // behind it are still extracted, though the exit code is 1.
        make_archive(t.file("P.QWK"), format,
                     {{Entry::file, "MESSAGES.DAT", "real messages"},
                      {Entry::file, "messages.dat", "other"},
                      {Entry::file, "sub/Messages.Dat", "third"},
                      {Entry::file, "CONTROL.DAT", "control"}});
        auto x = extract(t.file("P.QWK"), t.file("target") + "/");
        EXPECT_EQ(x.code, 1) << format;
        EXPECT_EQ(x.err,
                  "weldunzip: cannot extract messages.dat: MESSAGES.DAT came out of this archive "
                  "already (names are case-blind)\n"
                  "weldunzip: cannot extract sub/Messages.Dat: MESSAGES.DAT came out of this "
                  "archive already (names are case-blind)\n")
            << format;
        std::map<std::string, std::string> want = {{"MESSAGES.DAT", "real messages"},
                                                   {"CONTROL.DAT", "control"}};
        EXPECT_EQ(file_tree(t.file("target")), want) << format;
    }
}

// A small archive that expands past what any packet holds stops the run
// before the disk fills: by its declared size, or by what it writes per byte
// read. Nothing half-written stays behind.
TEST(Weldunzip, StopsArchiveBombs) {
    TempDir t;
    make_zip_bomb(t.file("BOMB.QWK"), "MESSAGES.DAT", 4096);  // 4 GiB of zeros
    // Deflate shrinks zeros by about 1032 to 1 at best, so 4 GiB needs a little over 4 MB. The
    // packet must stay this small for its ratio to pass the limit of 1000.
    EXPECT_LT(fs::file_size(t.file("BOMB.QWK")), 5u << 20);
    std::string random;
    // The multiplication is unsigned and wraps by definition. The bytes repeat too little to
    // deflate well, which keeps BIG.QWK far from the ratio limit and leaves its size as the only
    // thing that can stop it.
    for (int i = 0; i < 3 << 20; ++i)
        random += char((i * 2654435761u) >> 13);
    make_archive(t.file("BIG.QWK"), "zip",
                 {{Entry::file, "1.NDX", random.substr(0, 1 << 20)},
                  {Entry::file, "2.NDX", random.substr(1 << 20, 1 << 20)},
                  {Entry::file, "3.NDX", random.substr(2 << 20)}});
    // A tar of a few KB whose sparse MESSAGES.DAT declares 64 MiB, nearly
    // all of it a hole; and one whose hole stays within the ratio.
    make_archive(t.file("SPARSE.QWK"), "tar",
                 {{Entry::sparse, "MESSAGES.DAT", std::string(128, ' '), 64 << 20}});
    // 2 MiB is 2097152 bytes, within 1000 times the size of any archive of 2098 bytes or more. The
    // 64 MiB of SPARSE.QWK, 67108864 bytes, would need an archive of at least 67109 bytes to pass,
    // far more than a tar of a few KB.
    make_archive(t.file("HOLE.QWK"), "tar",
                 {{Entry::sparse, "MESSAGES.DAT", std::string(128, ' '), 2 << 20}});

    weld::ExtractLimits defaults, no_byte_limit, small;
    // 8 GiB lies above the 4 GiB of the bomb, so only the ratio can stop that run; the LL keeps
    // the shift from overflowing an int. Under the small limit two entries of BIG.QWK make 2097152
    // bytes and fit, while the third would bring 3145728 and is refused.
    no_byte_limit.max_bytes = 8LL << 30;
    small.max_bytes = 2500000;
    const std::string stopped = "weldunzip: extraction stopped\n";
    struct Case {
        std::string packet;
        weld::ExtractLimits limits;
        std::string err;
        std::vector<std::string> extracted;
    } cases[] = {
        {"BOMB.QWK",
         defaults,
         "weldunzip: cannot extract MESSAGES.DAT: the archive expands past 2147483648 bytes "
         "(the limit, WELDUNZIP_MAX_BYTES)\n" +
             stopped,
         {}},
        {"BOMB.QWK",
         no_byte_limit,
         "weldunzip: cannot extract MESSAGES.DAT: the archive expands more than 1000 times "
         "(the limit, WELDUNZIP_MAX_RATIO)\n" +
             stopped,
         {}},
        {"BIG.QWK",
         small,
         "weldunzip: cannot extract 3.NDX: the archive expands past 2500000 bytes (the limit, "
         "WELDUNZIP_MAX_BYTES)\n" +
             stopped,
         {"1.NDX", "2.NDX"}},
        {"BIG.QWK", defaults, "", {"1.NDX", "2.NDX", "3.NDX"}},
        {"SPARSE.QWK",
         defaults,
         "weldunzip: cannot extract MESSAGES.DAT: the archive expands more than 1000 times "
         "(the limit, WELDUNZIP_MAX_RATIO)\n" +
             stopped,
         {}},
        {"HOLE.QWK", defaults, "", {"MESSAGES.DAT"}},
    };
    for (const auto& c : cases) {
        std::string target = t.file("target");
        // The target is emptied for each case, as files left by the case before would be counted
        // among the names extracted.
        fs::remove_all(target);
        fs::create_directories(target);
        auto x = extract(t.file(c.packet), target + "/", c.limits);
        EXPECT_EQ(x.code, c.err.empty() ? 0 : 1) << c.packet;
        EXPECT_EQ(x.err, c.err) << c.packet;
        // file_tree gives its names in sorted order, so the expected lists must be sorted too.
        // Entries finished before the stop stay, but the one that hit the limit must leave no
        // file.
        std::vector<std::string> names;
        for (const auto& [name, data] : file_tree(target))
            names.push_back(name);
        EXPECT_EQ(names, c.extracted) << c.packet;
    }
}

// The limits come from the environment; a value that is no count is refused
// before anything is read.
TEST(Weldunzip, TakesItsLimitsFromTheEnvironment) {
    TempDir t;
    make_zip_bomb(t.file("BOMB.QWK"), "MESSAGES.DAT", 64);
    fs::create_directories(t.file("out"));
    std::string run = testsupport::bin_dir() + "/weldunzip -o " + shell_quote(t.file("BOMB.QWK")) +
                      " " + shell_quote(t.file("out") + "/");
    // The bomb holds 64 MiB, or 67108864 bytes, well under the default byte limit, so by default
    // the ratio stops it. A ratio of 2000 is beyond what deflate reaches and lets it through,
    // until a byte limit of 1000000 is set as well. Values that are no count above 0 return 2, the
    // code for a wrong command line, not the 1 of a failed extraction.
    struct Case {
        std::string env;
        int code;
        std::string says;
    } cases[] = {
        {"", 1, "expands more than 1000 times"},
        {"WELDUNZIP_MAX_RATIO=2000", 0, "extracting: MESSAGES.DAT"},
        {"WELDUNZIP_MAX_RATIO=2000 WELDUNZIP_MAX_BYTES=1000000", 1, "expands past 1000000 bytes"},
        {"WELDUNZIP_MAX_ENTRIES=0", 2,
         "weldunzip: WELDUNZIP_MAX_ENTRIES must be a whole number above 0, not \"0\"\n"},
        {"WELDUNZIP_MAX_BYTES=2G", 2, "WELDUNZIP_MAX_BYTES must be a whole number above 0"},
    };
    for (const auto& c : cases) {
        // env sets the variables for this one command, so no case passes its limits on to the
        // next. With an empty string env simply runs the program.
        auto r = run_shell("env " + c.env + " " + run);
        EXPECT_EQ(r.code, c.code) << c.env << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.env << ": " << r.output;
    }
}

// Many entries come out in time linear in their number: the target
// directory is read a few times in all, not once per entry. Past the limit
// of entries the run stops and fails.
TEST(Weldunzip, ManyEntriesInLinearTime) {
    // Some 85,000 files: on a RAM disk when there is one, where removing
    // them takes no disk time.
    TempDir t = [] {
        // The object lives only until the lambda returns, so the choice of disk is confined to
        // this one directory. The TempDir is returned as a temporary and built straight into t,
        // with no copy that could remove the directory early.
        testsupport::OnRamDisk ram;
        return TempDir();
    }();
    auto entries = [](int n) {
        std::vector<Entry> list;
        for (int i = 0; i < n; ++i)
            list.push_back({Entry::file, std::to_string(i) + ".NDX", "x"});
        return list;
    };
    make_archive(t.file("20K.QWK"), "zip", entries(20000));
    make_archive(t.file("100K.QWK"), "zip", entries(100000));
    fs::create_directories(t.file("a"));
    fs::create_directories(t.file("b"));
    auto count = [](const std::string& dir) {
        return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    };

    // The counter only grows, so the reads of this run are the difference before and after. It
    // belongs to the same environment object that extract hands to the library; a child process
    // would keep its count to itself.
    auto reads = testsupport::system_env().directory_reads();
    auto start = std::chrono::steady_clock::now();
    auto x = extract(t.file("20K.QWK"), t.file("a") + "/");
    auto small = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(x.code, 0) << x.err;
    // Three reads for 20000 entries leave no room for a look at the directory per entry, whatever
    // the speed of the machine.
    EXPECT_LE(testsupport::system_env().directory_reads() - reads, 3u);
    EXPECT_EQ(count(t.file("a")), 20000);

    start = std::chrono::steady_clock::now();
    x = extract(t.file("100K.QWK"), t.file("b") + "/");
    auto large = std::chrono::steady_clock::now() - start;
    // Passing the entry limit is a failure, but the 65536 files written up to then stay in the
    // target, as the count below shows.
    EXPECT_EQ(x.code, 1);
    EXPECT_EQ(x.err, "weldunzip: " + t.file("100K.QWK") +
                         " holds more than 65536 entries (the limit, WELDUNZIP_MAX_ENTRIES): "
                         "extraction stopped\n");
    EXPECT_EQ(count(t.file("b")), 65536);
    using ms = std::chrono::milliseconds;
    // The times are printed and never checked, so a slow machine cannot fail the test. The last
    // figure is (large / 65536) / (small / 20000): 1000 ms and 3277 ms give 1.00, which is linear,
    // while a cost growing with the square would give about 3.28.
    std::printf(
        "extraction: 20,000 entries %lld ms, 65,536 entries %lld ms; time per entry "
        "1 : %.2f\n",
        (long long)std::chrono::duration_cast<ms>(small).count(),
        (long long)std::chrono::duration_cast<ms>(large).count(),
        double(large.count()) * 20000 / 65536 / double(small.count()));
}

// Names beyond ASCII come out as their bytes: CP437 ones as stored, names
// flagged as UTF-8 (as Python writes them) in UTF-8; both survive weldzip
// adding to such an archive.
TEST(Weldunzip, KeepsNamesAsTheirBytes) {
    TempDir t;
    ASSERT_EQ(run_shell("cd " + shell_quote(t.path()) +
                        " && python3 -c \"import zipfile; z = zipfile.ZipFile('P.QWK', 'w'); "
                        "z.writestr('CAF\\u00c9.TXT', 'utf'); z.close()\"")
                  .code,
              0);
    fs::create_directory(t.file("src"));
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the B would become part of the escape.
    write_text(t.file("src/A\x82"
                      "B.TXT"),
               "cp437");
    // Adding to the archive that Python wrote puts both kinds of name into one packet, so the
    // flagged name has to survive the rewriting by weldzip too.
    auto r = run_tool("weldzip", {"-a", t.file("P.QWK"), t.file("src") + "/*.*"});
    ASSERT_EQ(r.code, 0) << r.output;

    fs::create_directory(t.file("out"));
    r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("out") + "/"});
    ASSERT_EQ(r.code, 0) << r.output;
    std::map<std::string, std::string> want = {{"CAF\xC3\x89.TXT", "utf"},
                                               {"A\x82"
                                                "B.TXT",
                                                "cp437"}};
    EXPECT_EQ(file_tree(t.file("out")), want);
}

// Also a link to nothing: creating through it would make its target.
TEST(Weldunzip, ReplacesALinkInTheTargetInsteadOfFollowingIt) {
    for (bool dangling : {false, true}) {
        TempDir t;
        if (!dangling)
            write_text(t.file("victim"), "untouched");
        fs::create_directory(t.file("target"));
        // The link bears the very name of the entry. Opening that name for writing would follow
        // the link and change victim or, in the dangling round, create it.
        fs::create_symlink(t.file("victim"), t.file("target/CONTROL.DAT"));
        make_archive(t.file("P.QWK"), "zip", {{Entry::file, "CONTROL.DAT", "new"}});
        auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("target") + "/"});
        ASSERT_EQ(r.code, 0) << r.output;
        if (dangling)
            EXPECT_FALSE(fs::exists(t.file("victim")));
        else
            EXPECT_EQ(read_text(t.file("victim")), "untouched");
        // is_symlink looks at the name itself and not at what it points to, so this shows that the
        // link is gone and a file of its own stands there.
        EXPECT_FALSE(fs::is_symlink(t.file("target/CONTROL.DAT")));
        EXPECT_EQ(read_text(t.file("target/CONTROL.DAT")), "new");
    }
}

// An entry that breaks half-way leaves the directory as it found it: the
// old file of that name (in any case) untouched, and no new or temporary
// file behind, whether it was being written under its name or beside it.
TEST(Weldunzip, ABrokenEntryLeavesTheTargetAsItWas) {
    TempDir t;
    std::string data;  // does not compress: the damage shows only at its end
    unsigned x = 1;
    // The unsigned arithmetic wraps by definition, and the fixed start value gives the same bytes
    // on each run, so the damage below hits the same spot every time.
    for (int i = 0; i < 200000; ++i)
        data += char((x = x * 1103515245u + 12345u) >> 16);
    make_archive(t.file("GOOD.QWK"), "zip",
                 {{Entry::file, "CONTROL.DAT", "control"}, {Entry::file, "A.TXT", data}});
    std::string broken = read_text(t.file("GOOD.QWK"));
    // The first match is the name in the entry's own header, since the zip directory that repeats
    // the names stands at the end of the file. The data follows the name, and with about 200000
    // bytes of it an offset of 5000 to 5100 falls well inside. XOR with a value other than zero
    // changes every byte it touches.
    std::size_t at = broken.find("A.TXT");
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = at + 5000; i < at + 5100; ++i)
        broken[i] = char(broken[i] ^ 0x5A);  // inside A.TXT's data
    write_text(t.file("BROKEN.QWK"), broken);

    using Tree = std::map<std::string, std::string>;
    // The three states are no old file, one of the same spelling and one in another case next to
    // an unrelated file. In the first the entry can be written under its own name; in the others
    // the old file must last until the new one is complete.
    const Tree before[] = {{}, {{"A.TXT", "old"}}, {{"a.txt", "old"}, {"B.TXT", "other"}}};
    for (const Tree& files : before) {
        std::string target = t.file("target");
        fs::remove_all(target);
        fs::create_directories(target);
        for (const auto& [name, text] : files)
            write_text(target + "/" + name, text);
        auto r = run_tool("weldunzip", {"-o", t.file("BROKEN.QWK"), target + "/"});
        EXPECT_EQ(r.code, 1) << r.output;
        EXPECT_NE(r.output.find("cannot extract A.TXT"), std::string::npos) << r.output;
        // CONTROL.DAT comes before the broken entry and is intact, so it is extracted and stays.
        // Apart from it the tree must equal the one before, which a leftover temporary file would
        // upset.
        Tree want = files;
        want["CONTROL.DAT"] = "control";
        EXPECT_EQ(file_tree(target), want) << files.size();
    }
}

TEST(Weldunzip, ExtractsOnlyNamedEntriesAndOverwritesCaseBlind) {
    TempDir t;
    make_archive(t.file("P.QWK"), "zip",
                 {{Entry::file, "CONTROL.DAT", "new control"},
                  {Entry::file, "MESSAGES.DAT", "messages"},
                  {Entry::file, "001.NDX", "one"},
                  {Entry::file, "002.ndx", "two"},
                  {Entry::file, "001.NDXX", "not an index"}});
    fs::create_directory(t.file("work"));
    write_text(t.file("work/control.dat"), "old control");
    // Names and patterns match without regard to case, and over the whole name: *.NDX takes
    // 002.ndx but not 001.NDXX. The entry CONTROL.DAT goes into the file already there, which
    // keeps its spelling control.dat. A pattern that matches nothing is reported, yet the exit
    // code stays 0.
    auto r = run_tool("weldunzip", {"-o", t.file("P.QWK"), t.file("work") + "/", "Control.Dat",
                                    "*.NDX", "*.BAD"});
    ASSERT_EQ(r.code, 0) << r.output;
    std::map<std::string, std::string> want = {
        {"control.dat", "new control"}, {"001.NDX", "one"}, {"002.ndx", "two"}};
    EXPECT_EQ(file_tree(t.file("work")), want);
    EXPECT_NE(r.output.find("no entry matches *.BAD"), std::string::npos) << r.output;
}

TEST(Weldunzip, ListsEntriesWithSizeAndDate) {
    TempDir t;
    make_archive(t.file("P.QWK"), "zip",
                 {{Entry::file, "CONTROL.DAT", "12345"}, {Entry::file, "MESSAGES.DAT", "1234567"}});
    // The date is checked only as far as "09-0", because west of UTC the same moment can still be
    // 09-08. The blanks before the sizes are part of the check: the number is set to the right in
    // a column nine wide.
    auto r = run_tool("weldunzip", {"-v", t.file("P.QWK")});
    ASSERT_EQ(r.code, 0) << r.output;
    // 1000000000 seconds is 09-09-01, 01:46 UTC; the listing shows local time.
    EXPECT_NE(r.output.find("        5  09-0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("CONTROL.DAT"), std::string::npos);
    EXPECT_NE(r.output.find("        7  "), std::string::npos);
    EXPECT_NE(r.output.find("2 files"), std::string::npos);
}

TEST(Weldunzip, FailsOnWhatItCannotRead) {
    TempDir t;
    fs::create_directory(t.file("out"));
    write_text(t.file("TEXT.QWK"), "just some text, no archive at all\n");
    write_text(t.file("EMPTY.QWK"), "");
    fs::create_directory(t.file("DIR.QWK"));
    write_text(t.file("OLD.ARJ"),
               std::string("\x60\xEA\x26\x00\x22\x0B\x01\x02", 8) + std::string(40, '\0'));
    make_archive(t.file("GOOD.QWK"), "zip", {{Entry::file, "A.TXT", std::string(20000, 'x')}});
    std::string broken = read_text(t.file("GOOD.QWK"));
    for (std::size_t i = 60; i < 90; ++i)
        broken[i] = char(broken[i] ^ 0x5A);  // inside the compressed data
    write_text(t.file("BROKEN.QWK"), broken);

    // Each row has one thing wrong. The last one pairs a good packet with a missing directory, so
    // only the directory can be the cause. All of them return 1, for a command line that was well
    // formed but could not be carried out.
    struct Case {
        std::string packet, dir, says;
    } cases[] = {
        // The system's reason follows the name.
        {"MISSING.QWK", "out/",
         "cannot open " + t.file("MISSING.QWK") + ": No such file or directory"},
        {"DIR.QWK", "out/", "cannot open " + t.file("DIR.QWK") + ": Is a directory"},
        {"TEXT.QWK", "out/", "not an archive"},
        {"EMPTY.QWK", "out/", "empty"},
        {"OLD.ARJ", "out/", "arj e -y"},
        {"BROKEN.QWK", "out/", "cannot extract A.TXT"},
        {"GOOD.QWK", "nowhere/", "not a directory"},
    };
    for (const auto& c : cases) {
        auto r = run_tool("weldunzip", {"-o", t.file(c.packet), t.file(c.dir)});
        EXPECT_EQ(r.code, 1) << c.packet << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.packet << ": " << r.output;
    }
    // Checked once after all the runs: none of them, not even the packet that breaks while A.TXT
    // is being extracted, may leave anything in the directory they share.
    EXPECT_TRUE(fs::is_empty(t.file("out")));
}

TEST(ArchiverCommands, PrintUsageForWrongCommandLines) {
    // The lines fail by their words alone: an unknown option, too few words or too many. None of
    // the packets or directories named is made here, so a command that tried to open them first
    // would report that instead of its usage.
    struct Case {
        std::string program;
        std::vector<std::string> args;
    } cases[] = {
        {"weldzip", {}},
        {"weldzip", {"-a", "P.QWK"}},
        {"weldzip", {"-x", "P.QWK", "dir/*.*"}},
        {"weldzip", {"-a", "P.QWK", "dir/*.*", "more"}},
        {"weldunzip", {}},
        {"weldunzip", {"-o", "P.QWK"}},
        {"weldunzip", {"-v"}},
        {"weldunzip", {"-v", "P.QWK", "extra"}},
        {"weldunzip", {"-x", "P.QWK", "dir/"}},
    };
    for (const auto& c : cases) {
        auto r = run_tool(c.program, c.args);
        EXPECT_EQ(r.code, 2) << c.program << " " << c.args.size();
        EXPECT_NE(r.output.find("usage: " + c.program), std::string::npos) << r.output;
    }
}

}  // namespace
