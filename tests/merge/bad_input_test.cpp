// Hostile and broken input on the real weldpack binary, one row each: what
// the run ends with, what it says, and that nothing of the user's is lost
// (the destination unchanged unless the job succeeded; a "K" source deleted
// only when it came through whole).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "engine/packetgen/packetgen.h"
#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"

namespace pg = weld::packetgen;
using testsupport::Bytes;
using namespace mergetest;

namespace {

// What the log says of a source of another BBS, whose ID is `id`.
std::function<std::string(Sandbox&)> mismatch_of(const std::string& id) {
    return [id](Sandbox& s) {
        return "BBS ID does not match configuration file! " + s.t.file("SOURCE/ONE.QWK") +
               " is of BBS \"" + id + "\", " + s.t.file("CFG/DEMO.CFG") + " of \"DEMO\".\r\n";
    };
}

// The standard fixes the sequence mt19937 gives for a seed, so a row sees the same garbage on
// every run and its expected message can be exact. Changing a seed or a length changes the bytes,
// and with them perhaps which check fails first.
Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b)
        c = std::uint8_t(gen());
    return b;
}

// Built from the range and not from a C string, so zero bytes in the garbage stay in the text.
std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Writes a block-count field (6 bytes at 116) of the header at `offset`.
void set_block_count(const std::string& messages, std::size_t offset, const std::string& field) {
    // The file is read, patched in place and written back, so its length stays the same and must
    // already reach offset + 122.
    Bytes b = testsupport::read_bytes(messages);
    // `field` may have at most 6 characters: beyond that the subtraction wraps and the string
    // constructor throws. "999" becomes "999" and three blanks, and at offset 128 it covers bytes
    // 244 to 249.
    std::string f = field + std::string(6 - field.size(), ' ');
    std::copy(f.begin(), f.end(), b.begin() + long(offset + 116));
    testsupport::write_bytes(messages, b);
}

// One row: what is done to the source's unpacked files (`dir`) before it is
// zipped as SOURCE/ONE.QWK, or to the sandbox; then the expected end.
struct Row {
    const char* name;
    // Runs after the packet is written and before it is zipped, so it may change, replace or add
    // files in `dir`.
    std::function<void(Sandbox&, const std::string& dir)> spoil;
    int code;
    // Called after the run and compared exactly with what follows the job's entries, so an empty
    // string means that nothing more may be logged.
    std::function<std::string(Sandbox&)> log_tail;  // after the job's line entries
    bool merged;                                    // the job ran to its end
    // Separate from `merged` because a job can end with code 0 and still keep its source, when
    // part of the packet could not be read.
    bool source_deleted;
};

// The log line for a source that was not deleted although the job went on. `why` comes without its
// full stop, and the line ends in CR LF like the rest of the log.
std::string kept(Sandbox& s, const std::string& why) {
    return s.t.file("SOURCE/ONE.QWK") + " is kept: " + why + ".\r\n";
}

void write_file(const std::string& dir, const std::string& name, const Bytes& b) {
    testsupport::write_bytes(dir + "/" + name, b);
}
void write_file(const std::string& dir, const std::string& name, const std::string& text) {
    testsupport::write_text(dir + "/" + name, text);
}

TEST(BadInput, PacketFilesOfTheSource) {
    auto none = [](Sandbox&) { return std::string(); };
    const std::string messages = "MESSAGES.DAT";
    const Row rows[] = {
        {"MESSAGES.DAT random",
         [&](Sandbox&, const std::string& d) { write_file(d, messages, random_bytes(4096, 7)); }, 0,
         [](Sandbox& s) { return kept(s, "the message header at byte 128 failed its check"); },
         true, false},
        {"MESSAGES.DAT empty", [&](Sandbox&, const std::string& d) { write_file(d, messages, ""); },
         0,
         [](Sandbox& s) {
             return kept(s, "its MESSAGES.DAT is shorter than the packet's first block");
         },
         true, false},
        {"MESSAGES.DAT header only",
         [&](Sandbox&, const std::string& d) { write_file(d, messages, std::string(128, ' ')); }, 0,
         none, true, true},
        {"block count 0",
         [&](Sandbox&, const std::string& d) { set_block_count(d + "/" + messages, 128, "0"); }, 0,
         [](Sandbox& s) { return kept(s, "the message header at byte 128 failed its check"); },
         true, false},
        {"block count 999",
         [&](Sandbox&, const std::string& d) { set_block_count(d + "/" + messages, 128, "999"); },
         0,
         [](Sandbox& s) {
             return kept(s, "the message at byte 128 runs past the end of MESSAGES.DAT");
         },
         true, false},
        {"block count letters",
         [&](Sandbox&, const std::string& d) { set_block_count(d + "/" + messages, 128, "2x"); }, 0,
         [](Sandbox& s) { return kept(s, "the message header at byte 128 failed its check"); },
         true, false},
        {"conference 65535",
         [&](Sandbox&, const std::string& d) {
             Bytes b = testsupport::read_bytes(d + "/" + messages);
             b[128 + 123] = b[128 + 124] = 0xFF;
             testsupport::write_bytes(d + "/" + messages, b);
         },
         0, [](Sandbox& s) { return kept(s, "the message header at byte 128 failed its check"); },
         true, false},
        // A header without a message number ends the packet only when NULs
        // alone follow it; before more messages it is damage.
        {"message number NUL, messages after it",
         [&](Sandbox&, const std::string& d) {
             Bytes b = testsupport::read_bytes(d + "/" + messages);
             b[128 + 1] = 0;
             testsupport::write_bytes(d + "/" + messages, b);
         },
         0,
         [](Sandbox& s) {
             return kept(s,
                         "the message header at byte 128 has no message number, and more of the "
                         "packet follows it");
         },
         true, false},
        {"message number NUL, NULs after it",
         [&](Sandbox&, const std::string& d) {
             Bytes b = testsupport::read_bytes(d + "/" + messages);
             b[128 + 1] = 0;
             std::fill(b.begin() + 256, b.end(), 0);
             testsupport::write_bytes(d + "/" + messages, b);
         },
         0, none, true, true},
        // The indexes are rebuilt from MESSAGES.DAT; garbage in them changes
        // nothing.
        {"NDX garbage",
         [](Sandbox&, const std::string& d) { write_file(d, "001.NDX", random_bytes(333, 8)); }, 0,
         none, true, true},
        {"PERSONAL.NDX garbage",
         [](Sandbox&, const std::string& d) {
             write_file(d, "PERSONAL.NDX", random_bytes(500, 9));
         },
         0, none, true, true},
        {"CONTROL.DAT empty",
         [](Sandbox&, const std::string& d) { write_file(d, "CONTROL.DAT", ""); }, 1,
         mismatch_of(""), false, false},
        {"CONTROL.DAT of 3 lines",
         [](Sandbox&, const std::string& d) { write_file(d, "CONTROL.DAT", "A\r\nB\r\nC\r\n"); }, 1,
         mismatch_of("C"), false, false},
        {"CONTROL.DAT of 20,000-character lines",
         [](Sandbox&, const std::string& d) {
             std::string line(20000, 'x');
             write_file(
                 d, "CONTROL.DAT",
                 line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n0," + line + "\r\n");
         },
         1, mismatch_of(std::string(40, 'x') + "..."), false, false},
        // The BBS ID reaches no command line or shell.
        {"shell characters in the BBS ID",
         [](Sandbox&, const std::string& d) {
             write_file(d, "CONTROL.DAT",
                        "B\r\nN\r\nP\r\nS\r\n0,DEMO$(touch PWNED);touch PWNED\r\n");
         },
         1, mismatch_of("DEMO$(touch PWNED);touch PWNED"), false, false},
        // With "Swap during shell", a link under every swap file name:
        // the one of the run is removed, never written through; and swap
        // files of runs that are gone are removed at start.
        {"links as swap files",
         [](Sandbox& s, const std::string&) {
             Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
             ctl[weld::CtlRecord::kSwapShell] = 'Y';
             testsupport::write_bytes(s.t.file("WELDPACK.CTL"), ctl);
             testsupport::write_text(s.t.file("VICTIM"), "the user's file");
             for (int i = 0; i < 10000; ++i) {
                 std::string name = std::to_string(10000 + i).substr(1);
                 std::string path = s.t.file("WSWP" + name);
                 if (i % 1000 == 0)
                     testsupport::write_text(path, "a killed run's image");
                 else
                     ASSERT_EQ(symlink(s.t.file("VICTIM").c_str(), path.c_str()), 0);
             }
         },
         0, none, true, true},
        {"HEADERS.DAT binary",
         [](Sandbox&, const std::string& d) {
             write_file(d, "HEADERS.DAT", random_bytes(3000, 10));
         },
         0, none, true, true},
        {"HEADERS.DAT of 50,000 sections",
         [](Sandbox&, const std::string& d) {
             std::string h;
             for (int i = 0; i < 50000; ++i)
                 h += "[" + std::to_string(128 * (i + 1)) + "]\r\nSubject: x\r\n";
             write_file(d, "HEADERS.DAT", h);
         },
         0, none, true, true},
    };
    for (const Row& row : rows) {
        Sandbox s;
        std::string dir = s.t.file("spoilt");
        pg::write_packet(packet(run_of(1, 4, 8) + run_of(2, 4, 4)), dir);
        row.spoil(s, dir);
        s.zip_dir(dir, "SOURCE/ONE.QWK");
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.err;
        // A job that replaced the packet says where the old one is kept.
        const std::string kept = s.exists("DEST/.DEMO.QWK.weldbak") ? s.kept_line() : "";
        EXPECT_EQ(s.log(), one_source_job_log() + kept + row.log_tail(s)) << row.name;
        EXPECT_EQ(s.exists("SOURCE/ONE.QWK"), !row.source_deleted) << row.name;
        EXPECT_FALSE(s.exists("PWNED")) << row.name;
        // A file a planted link names is never written through it, and no
        // swap file is left.
        if (s.exists("VICTIM")) {
            EXPECT_TRUE(testsupport::read_text(s.t.file("VICTIM")) == "the user's file")
                << row.name;
        }
        for (const auto& e : std::filesystem::directory_iterator(s.t.path()))
            EXPECT_FALSE(e.path().filename().string().rfind("WSWP", 0) == 0 && !e.is_symlink())
                << row.name << ": " << e.path();
        if (!row.merged) {
            EXPECT_TRUE(s.dest_unchanged()) << row.name;
            continue;
        }
        // The destination's own messages are all still there.
        auto out = s.merged();
        auto one = numbers_of(out, 1);
        for (const auto& n : range(1, 5))
            EXPECT_NE(std::find(one.begin(), one.end(), n), one.end()) << row.name << " lost " << n;
        EXPECT_EQ(numbers_of(out, 2).front(), "1") << row.name;
    }
}

TEST(BadInput, AgendaFiles) {
    const std::string cr_only = "C  DEMO.CFG\rD  DEMO.QWK\rSK ONE.QWK\rB\r";
    const struct {
        const char* name;
        std::string agenda;
        std::string log;
    } rows[] = {
        {"binary", text_of(random_bytes(5000, 11)), ""},
        {"10,000-character line", "C  " + std::string(10000, 'x') + "\nB\n",
         failed("C  " + std::string(96, 'x'), "@CFG/" + std::string(96, 'x') + kNoFile)},
        // A CR alone ends no line: the whole text is one line, cut at 99
        // characters.
        {"CR-only line ends", cr_only, failed(cr_only, "@CFG/" + cr_only.substr(3) + kNoFile)},
    };
    for (const auto& row : rows) {
        Sandbox s;
        RunResult r = s.run(row.agenda);
        EXPECT_EQ(r.code, 1) << row.name << r.err;
        if (!row.log.empty())
            EXPECT_EQ(s.log(), s.with_directories(row.log)) << row.name;
        else
            EXPECT_EQ(s.log().find("ok."), std::string::npos) << row.name;
        EXPECT_TRUE(s.dest_unchanged()) << row.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << row.name;
        EXPECT_FALSE(s.exists("WORK")) << row.name;
    }
}

// A log that is no regular file (a FIFO nobody reads, one somebody does, a
// directory, a link to a FIFO, a device) is refused at once with its reason,
// never waited on: as WELDPACK.LOG the entries go to standard error, by an L
// line the line fails.
TEST(BadInput, LogsThatAreNoFiles) {
    const std::string job = kOneSourceJob;
    const struct {
        const char* name;
        std::function<void(Sandbox&)> plant;  // makes s.t.file(name)
    } kinds[] = {
        {"FIFO", [](Sandbox& s) { ASSERT_EQ(mkfifo(s.t.file("FIFO").c_str(), 0600), 0); }},
        {"READ.FIFO",
         [](Sandbox& s) {
             // Somebody holds it open for reading: the open alone would not wait.
             ASSERT_EQ(mkfifo(s.t.file("READ.FIFO").c_str(), 0600), 0);
             ASSERT_GE(open(s.t.file("READ.FIFO").c_str(), O_RDONLY | O_NONBLOCK), 0);
         }},
        {"DIR", [](Sandbox& s) { ASSERT_EQ(mkdir(s.t.file("DIR").c_str(), 0700), 0); }},
        {"LINK",
         [](Sandbox& s) {
             ASSERT_EQ(mkfifo(s.t.file("AWAY").c_str(), 0600), 0);
             ASSERT_EQ(symlink(s.t.file("AWAY").c_str(), s.t.file("LINK").c_str()), 0);
         }},
        {"NULL", [](Sandbox& s) { ASSERT_EQ(symlink("/dev/null", s.t.file("NULL").c_str()), 0); }},
    };
    for (const auto& kind : kinds) {
        const std::string refused = std::string(kind.name) + ": not a regular file, so not a log.";
        {
            Sandbox s;
            kind.plant(s);
            RunResult r =
                s.run("L  " + std::string(kind.name) + "\n" + job, "JOB.AGD", "timeout 60");
            EXPECT_EQ(r.code, 1) << kind.name;
            EXPECT_EQ(s.log(), failed("L  " + std::string(kind.name), refused)) << kind.name;
            EXPECT_TRUE(s.dest_unchanged()) << kind.name;
        }
        Sandbox s;
        kind.plant(s);
        std::filesystem::rename(s.t.file(kind.name), s.t.file("WELDPACK.LOG"));
        RunResult r = s.run(job, "JOB.AGD", "timeout 60");
        EXPECT_EQ(r.code, 0) << kind.name << r.err;
        EXPECT_EQ(r.err.rfind("WELDPACK.LOG: not a regular file, so not a log. The log goes to "
                              "standard error.\n",
                              0),
                  0u)
            << kind.name << r.err;
        EXPECT_NE(r.err.find("The old packet is kept as"), std::string::npos) << kind.name;
        EXPECT_FALSE(s.exists("SOURCE/ONE.QWK")) << kind.name;
    }
}

// What weldpack says of a damaged WELDPACK.CTL, on standard output and error.
std::string ctl_damaged(Sandbox& s, const std::string& why) {
    return "\nWELDPACK.CTL is damaged: " + s.t.file("WELDPACK.CTL") + why +
           "\nPlease delete WELDPACK.CTL and rerun Weldtune.\n";
}

// Cuts WELDPACK.CTL to its first `size` bytes.
std::function<void(Sandbox&)> ctl_cut_to(std::size_t size) {
    return [size](Sandbox& s) {
        Bytes b = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
        b.resize(size);
        testsupport::write_bytes(s.t.file("WELDPACK.CTL"), b);
    };
}

TEST(BadInput, ConfigurationFiles) {
    const Bytes ctl_garbage = random_bytes(296, 12);
    auto names_refused = [](Sandbox& s) {
        return "The names file " + s.t.file("CFG/DEMO.NMS") +
               " is not a regular file (a link, a FIFO or a directory): nothing is merged with "
               "it.\n";
    };
    const struct {
        const char* name;
        std::function<void(Sandbox&)> spoil;
        std::function<std::string(Sandbox&)> out;  // on standard output
        // On standard error (and in the log); nothing: the same as `out`.
        std::function<std::string(Sandbox&)> err;
    } rows[] = {
        {"WELDPACK.CTL of 0 bytes",
         [](Sandbox& s) { testsupport::write_text(s.t.file("WELDPACK.CTL"), ""); },
         [](Sandbox& s) {
             return "\nWELDPACK.CTL is empty: " + s.t.file("WELDPACK.CTL") +
                    " holds none of its 296 bytes.\n\nRun Weldtune to configure Weldpack.\n";
         },
         nullptr},
        // The signature itself cut short, once taken for a file of another
        // version.
        {"WELDPACK.CTL cut to 12 bytes", ctl_cut_to(12),
         [](Sandbox& s) { return ctl_damaged(s, " holds 12 of its 296 bytes."); }, nullptr},
        {"WELDPACK.CTL of 100 garbage bytes",
         [](Sandbox& s) {
             testsupport::write_bytes(s.t.file("WELDPACK.CTL"), random_bytes(100, 13));
         },
         [](Sandbox& s) { return ctl_damaged(s, " is not a control file."); }, nullptr},
        {"WELDPACK.CTL cut to 100 bytes", ctl_cut_to(100),
         [](Sandbox& s) { return ctl_damaged(s, " holds 100 of its 296 bytes."); }, nullptr},
        {"WELDPACK.CTL of 296 garbage bytes",
         [&](Sandbox& s) { testsupport::write_bytes(s.t.file("WELDPACK.CTL"), ctl_garbage); },
         [](Sandbox& s) { return ctl_damaged(s, " is not a control file."); }, nullptr},
        // What a save cut short leaves: a count of 65,535 and no table.
        {".CFG without its table",
         [](Sandbox& s) {
             Bytes b = testsupport::read_bytes(s.t.file("CFG/DEMO.CFG"));
             b.resize(29 + 4);
             b[18] = b[19] = 0xFF;
             testsupport::write_bytes(s.t.file("CFG/DEMO.CFG"), b);
         },
         [](Sandbox&) { return std::string(); },
         [](Sandbox& s) {
             return "The BBS configuration file " + s.t.file("CFG/DEMO.CFG") +
                    " is damaged: it lists 1 of its 65535 conferences.\n";
         }},
        // Once taken for no names file at all: every message passed.
        {"names file that is a link",
         [](Sandbox& s) {
             testsupport::write_text(s.t.file("ELSEWHERE.NMS"), "JANE DOE\r\n");
             ASSERT_EQ(symlink(s.t.file("ELSEWHERE.NMS").c_str(), s.t.file("CFG/DEMO.NMS").c_str()),
                       0);
         },
         [](Sandbox&) { return std::string(); }, names_refused},
        {"names file that is a FIFO",
         [](Sandbox& s) { ASSERT_EQ(mkfifo(s.t.file("CFG/DEMO.NMS").c_str(), 0600), 0); },
         [](Sandbox&) { return std::string(); }, names_refused},
        {"names file that is not text",
         [](Sandbox& s) {
             testsupport::write_bytes(s.t.file("CFG/DEMO.NMS"), random_bytes(200, 14));
         },
         [](Sandbox&) { return std::string(); },
         [](Sandbox& s) {
             return "The names file " + s.t.file("CFG/DEMO.NMS") +
                    " is damaged: it is not a text file.\n";
         }},
    };
    for (const auto& row : rows) {
        Sandbox s;
        row.spoil(s);
        RunResult r = s.run(kOneSourceJob);
        EXPECT_EQ(r.code, 1) << row.name;
        EXPECT_EQ(r.out, row.out(s)) << row.name;
        EXPECT_EQ(r.err, row.err ? row.err(s) : row.out(s)) << row.name;
        if (row.out(s).empty()) {
            // The job's lines were read; the configuration stopped it.
            std::string err = row.err ? row.err(s) : row.out(s);
            err.insert(err.size() - 1, "\r");
            EXPECT_EQ(s.log(), one_source_job_log() + err) << row.name;
        }
        EXPECT_TRUE(s.dest_unchanged()) << row.name;
        EXPECT_TRUE(s.exists("SOURCE/ONE.QWK")) << row.name;
    }
}

}  // namespace
