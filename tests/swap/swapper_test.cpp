#include "swap/swapper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "swap/program_image.h"
#include "swap/swap_files.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;
using swap::Machine;
using swap::Word;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

// A program image in a fresh machine and a real child that writes its words
// to WORDS.LOG (one per line) and exits with the code in EXIT.CODE.
class Swapper : public ::testing::Test {
  public:
    void SetUp() override {
        // Paths longer than DOS ever had, for the program and the swap file.
        dir_ = t_.file(std::string(100, 'd'));
        fs::create_directory(dir_);
        child_ = dir_ + "/child.sh";
        write_text(child_,
                   "#!/bin/sh\n"
                   "d=\"$(dirname \"$0\")/..\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/WORDS.LOG\"\n"
                   "exit \"$(cat \"$d/EXIT.CODE\" 2>/dev/null || echo 0)\"\n");
        chmod(child_.c_str(), 0755);
        swap_file_ = dir_ + "/WSWP0042";
    }

    void build(const swap::ImageShape& shape) {
        swap::build_image(m_, shape);
        psp_ = m_.prefix_segment();
        snapshot();
    }
    void snapshot() {
        before_ = m_.arena();
        ss_ = m_.ss;
        sp_ = m_.sp;
    }
    // Main block saved part plus further blocks, in paragraphs.
    static swap::ImageShape shape_of_total(Word total, std::vector<Word> further) {
        swap::ImageShape shape;
        shape.further.clear();
        Word rest = total;
        for (Word f : further) {
            shape.further.push_back({f});
            rest = Word(rest - f);
        }
        shape.main_paragraphs = Word(swap::resident_paragraphs + rest);
        return shape;
    }

    int run(const std::string& arguments = "", const std::string& program = "") {
        exit_byte_ = 0xEE;
        return swap::swap_run(m_, program.empty() ? child_ : program, arguments, exit_byte_,
                              swap_file_);
    }

    // The arena equals the one before the run but for the swapper's own data,
    // which holds the last run's values.
    void expect_image_back() {
        std::vector<std::uint8_t> after = m_.arena();
        std::size_t data = Machine::linear(swap::resident_segment(m_), 0);
        std::memcpy(&after[data], &before_[data], swap::resident::data_size);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < after.size(); ++i)
            differ += after[i] != before_[i];
        EXPECT_EQ(differ, 0u) << "bytes changed";
        EXPECT_EQ(m_.ss, ss_);
        EXPECT_EQ(m_.sp, sp_);
    }

    std::string words() { return read_text(t_.file("WORDS.LOG")); }
    // A field of the program's resident data (also while a child runs).
    Word resident(Word field) { return m_.word(Word(psp_ + 0x10), field); }

    TempDir t_;
    Machine m_;
    std::string dir_, child_, swap_file_;
    Word psp_ = 0, ss_ = 0, sp_ = 0;
    std::vector<std::uint8_t> before_;
    std::uint8_t exit_byte_ = 0;
};

// Each medium as it is chosen: the copy goes out and comes back whole, and
// the storage is gone afterwards.
TEST_F(Swapper, MediaInTheirOrder) {
    enum Used { xms, ems, file };
    struct Case {
        const char* name;
        std::function<void(Machine&)> setup;
        Used used;
    } cases[] = {
        {"XMS present", [](Machine& m) { m.install_xms(4096); }, xms},
        {"XMS full, EMS taken",
         [](Machine& m) {
             m.install_xms(16);
             m.install_ems(0x40);
             m.ems.free_pages = 64;
         },
         ems},
        {"EMS failing part-way, swap file taken",
         [](Machine& m) {
             m.install_ems(0x40);
             m.ems.free_pages = 64;
             m.ems.fail_move = 2;
         },
         file},
        {"EMS older than 4.0 not used",
         [](Machine& m) {
             m.install_ems(0x32);
             m.ems.free_pages = 64;
         },
         file},
        {"neither, swap file", [](Machine&) {}, file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_ = Machine();
        build(swap::ImageShape{});
        c.setup(m_);
        snapshot();
        write_text(t_.file("EXIT.CODE"), "7");
        Word total = 0;
        bool file_seen = false;
        m_.during_child = [&](Machine& m) {
            total = resident(swap::resident::total_saved);
            // Only the resident area is left of the main block; the further
            // blocks are free.
            EXPECT_EQ(m.block_size(Word(psp_ - 1)), swap::resident_paragraphs);
            for (Word i = 0; i < resident(swap::resident::further_count); ++i)
                EXPECT_NE(m.block_owner(Word(resident(Word(swap::resident::further + 4 * i)) - 1)),
                          psp_);
            file_seen = fs::exists(swap_file_);
            if (file_seen) {
                EXPECT_EQ(fs::file_size(swap_file_), std::uintmax_t(total) * 16);
            }
            EXPECT_EQ(!m.xms.blocks.empty(), c.used == xms);
            EXPECT_EQ(!m.ems.handles.empty(), c.used == ems);
        };
        EXPECT_EQ(run(), swap::swap_ran);
        EXPECT_EQ(exit_byte_, 7);
        EXPECT_EQ(total, 0x1800 - swap::resident_paragraphs + 0x400 + 0x200);
        EXPECT_EQ(file_seen, c.used == file);
        EXPECT_FALSE(fs::exists(swap_file_));
        EXPECT_TRUE(m_.xms.blocks.empty());
        EXPECT_TRUE(m_.ems.handles.empty());
        expect_image_back();
    }
}

// Whether another open of the file finds its lock taken.
bool locked(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    bool taken = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return taken;
}

// The swap file is made new under its name, the owner's alone, and locked
// while the child runs: a link planted there is removed and its target left
// alone, a file of another mode replaced. A swap file a live run holds is
// left alone, and then nothing is swapped.
TEST_F(Swapper, SwapFileIsMadeNewAndHeldWhileInUse) {
    const std::string victim = t_.file("VICTIM");
    struct Case {
        const char* name;
        std::function<void(Swapper&)> plant;
    } cases[] = {
        {"nothing there", [](Swapper&) {}},
        {"a link to another file", [&](Swapper& s) { fs::create_symlink(victim, s.swap_file_); }},
        {"a link to nowhere",
         [](Swapper& s) { fs::create_symlink(s.t_.file("NEW.FILE"), s.swap_file_); }},
        {"a file readable by all",
         [](Swapper& s) {
             write_text(s.swap_file_, "old");
             chmod(s.swap_file_.c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_ = Machine();
        build(swap::ImageShape{});
        write_text(victim, "the user's file");
        fs::remove(t_.file("NEW.FILE"));
        c.plant(*this);
        struct stat during {};
        bool held = false;
        m_.during_child = [&](Machine&) {
            lstat(swap_file_.c_str(), &during);
            held = locked(swap_file_);
        };
        EXPECT_EQ(run(), swap::swap_ran);
        EXPECT_TRUE(S_ISREG(during.st_mode));
        EXPECT_EQ(during.st_mode & 0777, 0600u);
        EXPECT_TRUE(held);
        EXPECT_TRUE(read_text(victim) == "the user's file");
        EXPECT_FALSE(fs::exists(t_.file("NEW.FILE")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(swap_file_)));
        expect_image_back();
    }

    // Another run's swap file of the same name, in use.
    m_ = Machine();
    build(swap::ImageShape{});
    write_text(swap_file_, "another run's image");
    int other = open(swap_file_.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    fs::remove(t_.file("WORDS.LOG"));
    EXPECT_EQ(run(), swap::swap_cannot_save);
    EXPECT_FALSE(fs::exists(t_.file("WORDS.LOG"))) << "the child ran";
    EXPECT_EQ(read_text(swap_file_), "another run's image");
    close(other);
    expect_image_back();
}

// At start, the swap files of runs that are gone are removed; one in use,
// empty ones (perhaps being made), links and other names stay.
TEST_F(Swapper, StaleSwapFilesAreRemovedAtStart) {
    const std::string d = t_.file("cwd");
    fs::create_directory(d);
    for (const char* name : {"WSWP0001", "WSWP0002", "WSWP0003", "WSWP12345", "wswp0004"})
        write_text(d + "/" + name, "image");
    write_text(d + "/WSWP0005", "");
    write_text(t_.file("TARGET"), "image");
    fs::create_symlink(t_.file("TARGET"), d + "/WSWP0006");
    int live = open((d + "/WSWP0002").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    EXPECT_EQ(swap::remove_stale_swap_files(d), 2);
    close(live);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(d))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"WSWP0002", "WSWP0005", "WSWP0006", "WSWP12345",
                                              "wswp0004"}));
    EXPECT_EQ(read_text(t_.file("TARGET")), "image");
}

TEST_F(Swapper, AllocationSizesForATotalOf1024Paragraphs) {
    build(shape_of_total(1024, {0x100, 0x80}));
    m_.install_xms(16);  // one KB short
    m_.install_ems(0x40);
    m_.ems.free_pages = 1;  // one page short
    snapshot();
    std::uintmax_t file_size = 0;
    m_.during_child = [&](Machine&) { file_size = fs::file_size(swap_file_); };
    EXPECT_EQ(run(), swap::swap_ran);
    EXPECT_EQ(m_.xms.requests, std::vector<Word>{17});
    EXPECT_EQ(m_.ems.requests, std::vector<Word>{2});
    EXPECT_EQ(file_size, 16384u);
    expect_image_back();
}

// Only 16 further blocks are recorded: the 17th stays in memory while the
// child runs, and the 16 come back at their segments.
TEST_F(Swapper, SeventeenFurtherBlocks) {
    swap::ImageShape shape;
    shape.further.assign(17, {0x20});
    build(shape);
    std::vector<Word> segments;
    for (Word h = Word(psp_ - 1); m_.block_type(h) != 'Z'; h = Word(h + m_.block_size(h) + 1)) {
        if (m_.block_owner(h) == psp_ && h != psp_ - 1)
            segments.push_back(Word(h + 1));
    }
    ASSERT_EQ(segments.size(), 17u);
    Word last = Word(segments.back() - 1);
    m_.during_child = [&](Machine& m) {
        EXPECT_EQ(resident(swap::resident::further_count), 16);
        EXPECT_EQ(resident(swap::resident::further + 4 * 15), segments[15]);
        EXPECT_EQ(m.block_owner(last), psp_);
        EXPECT_EQ(m.block_size(last), 0x20);
        EXPECT_EQ(fs::file_size(swap_file_),
                  (std::uintmax_t(0x1800 - swap::resident_paragraphs) + 16 * 0x20) * 16);
    };
    EXPECT_EQ(run(), swap::swap_ran);
    expect_image_back();
}

// Blocks of another program between the further blocks are left where they
// are; the program's own come back around them.
TEST_F(Swapper, ForeignBlocksBetweenAreLeftInPlace) {
    swap::ImageShape shape;
    shape.further = {{0x100}, {0x40, false}, {0x300}, {0x10, false}, {0x80}};
    build(shape);
    EXPECT_EQ(run("x"), swap::swap_ran);
    EXPECT_EQ(resident(swap::resident::further_count), 3);
    expect_image_back();
}

TEST_F(Swapper, RefusalsLeaveTheProgramAsItWas) {
    struct Case {
        const char* name;
        std::function<void(Swapper&)> setup;
        int status;
    } cases[] = {
        {"main block of a foreign owner",
         [](Swapper& s) { s.m_.set_block_owner(Word(s.psp_ - 1), 0x0060); },
         swap::swap_cannot_shrink},
        {"no medium: the swap file cannot be created",
         [](Swapper& s) { s.swap_file_ = s.t_.file("no/such/dir/WSWP0042"); },
         swap::swap_cannot_save},
        {"no medium: swap file name too long",
         [](Swapper& s) { s.swap_file_ = "/" + std::string(5000, 'x'); }, swap::swap_cannot_save},
        {"a further block cannot be released", [](Swapper& s) { s.m_.fail_release = 2; },
         swap::swap_cannot_shrink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_ = Machine();
        swap_file_ = dir_ + "/WSWP0042";
        build(swap::ImageShape{});
        c.setup(*this);
        snapshot();
        fs::remove(t_.file("WORDS.LOG"));
        EXPECT_EQ(run(), c.status);
        EXPECT_FALSE(fs::exists(t_.file("WORDS.LOG"))) << "the child ran";
        std::error_code ec;
        EXPECT_FALSE(fs::exists(swap_file_, ec));
        expect_image_back();
    }
}

// The system's reasons for a failed start reach the caller as DOS error
// codes, and the program is back in memory.
TEST_F(Swapper, ChildThatCannotBeStarted) {
    write_text(t_.file("plain.txt"), "not a program\n");
    write_text(t_.file("garbage"), std::string(64, '\x01'));
    chmod(t_.file("garbage").c_str(), 0755);
    fs::create_directory(t_.file("dir"));
    struct Case {
        std::string program;
        std::function<void(Machine&)> setup;
        Word environment;
        int code;
    } cases[] = {
        {t_.file("missing"), nullptr, 0x40, swap::file_not_found},
        {"child.sh", nullptr, 0x40, swap::file_not_found},  // no look-up of its own
        {t_.file("plain.txt"), nullptr, 0x40, swap::access_denied},
        {t_.file("dir"), nullptr, 0x40, swap::access_denied},
        {t_.file("garbage"), nullptr, 0x40, swap::bad_format},
        {child_, [](Machine& m) { m.child_paragraphs = 0xA000; }, 0x40, swap::no_memory},
        {child_, nullptr, 0x800, swap::bad_environment},
        {child_, [](Machine& m) { m.fail_start = 1; }, 0x40, swap::bad_function},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + std::to_string(c.code));
        m_ = Machine();
        swap::ImageShape shape;
        shape.environment_paragraphs = c.environment;
        build(shape);
        if (c.setup)
            c.setup(m_);
        EXPECT_EQ(run("", c.program), swap::swap_start_failed);
        EXPECT_EQ(exit_byte_, c.code);
        EXPECT_FALSE(fs::exists(swap_file_));
        expect_image_back();
    }
}

// What reaches the child: at most 127 characters of the argument text, its
// words as the shell would read them; the tail and the two control blocks in
// the resident area.
TEST_F(Swapper, CommandTailAndControlBlocks) {
    std::string long_text(200, 'a');
    struct Case {
        std::string arguments;
        std::string words;
        std::string fcb1, fcb2;  // drive digit, then name and extension
    } cases[] = {
        {"", "", "0           ", "0           "},
        {long_text, std::string(127, 'a') + "\n", "0AAAAAAAA   ", "0           "},
        {"-o 'a b' C:x.yz", "-o\na b\nC:x.yz\n", "0-O         ", "0'A         "},
        {"  p.qwk   d:dir/*.*", "p.qwk\nd:dir/*.*\n", "0P       QWK", "4DIR        "},
        {"x*.q?", "x*.q?\n", "0X???????Q? ", "0           "},
    };
    build(swap::ImageShape{});
    Word ds = swap::resident_segment(m_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), swap::swap_ran);
        EXPECT_EQ(words(), c.words);
        std::size_t n = std::min<std::size_t>(c.arguments.size(), 127);
        EXPECT_EQ(m_.byte(ds, swap::resident::command_tail), n);
        EXPECT_EQ(m_.byte(ds, Word(swap::resident::command_tail + 1 + n)), 0x0D);
        for (int b = 0; b < 2; ++b) {
            const std::uint8_t* fcb = m_.at(ds, Word(swap::resident::control_blocks + 16 * b));
            std::string got = std::to_string(fcb[0]) + std::string(fcb + 1, fcb + 12);
            EXPECT_EQ(got, b == 0 ? c.fcb1 : c.fcb2);
        }
    }
}

// The copy cannot be read back, after the child or after a release that
// failed: the program is gone, so the swapper says so on standard error and
// leaves the end of the process to its caller.
TEST_F(Swapper, ReloadFailureIsToldAndLeftToTheCaller) {
    const struct {
        const char* name;
        int fail_release;
        int fail_move;
    } cases[] = {
        {"after the child", 0, 4},  // three parts out, the first one back
        {"after a failed release", 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_ = Machine();
        build(swap::ImageShape{});
        m_.install_xms(4096);
        m_.fail_release = c.fail_release;
        m_.xms.fail_move = c.fail_move;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(), swap::swap_cannot_reload);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "\r\nSWAP: Unable to reload program.\r\n");
    }
}

}  // namespace
