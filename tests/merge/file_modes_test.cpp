// No file a merge makes is ever more readable than the packet it replaces:
// the work files, what the archivers unpack and write, their output, the new
// packet under its temporary name, the note of the job and the log, seen
// while the archivers run and after the run, under an open umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "merge/packet_safety.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using namespace mergetest;

namespace {

// Sets the umask for the test's life.
class Umask {
  public:
    explicit Umask(mode_t mask) : before_(umask(mask)) {}
    ~Umask() { umask(before_); }

  private:
    mode_t before_;
};

// The modes of the work directory and all in it, of the log and of the files
// in DEST (DEST itself is the user's), one "MODE PATH" line each.
const char kListModes[] = "find WORK WELDPACK.LOG DEST ! -path DEST -printf '%m %p\\n' 2>/dev/null";

int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// An archiver that runs the real one named by its first word, writing the
// modes of every file of the work directory and DEST and of the log to
// spy.txt before it starts, again and again while it runs, and after it.
void add_spy(Sandbox& s) {
    testsupport::write_text(s.t.file("spy"),
                            "#!/bin/sh\n"
                            "note() { " +
                                std::string(kListModes) +
                                " >>spy.txt; }\n"
                                "program=$1; shift\n"
                                "note\n"
                                "(while [ ! -e spy.stop ]; do note; done) &\n"
                                "\"$program\" \"$@\"; result=$?\n"
                                ": >spy.stop; wait; rm -f spy.stop\n"
                                "note\n"
                                "exit $result\n");
    chmod(s.t.file("spy").c_str(), 0755);
    testsupport::Bytes ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
    const std::string command = "spy weldunzip -o";
    auto at = ctl.begin() + weld::CtlRecord::kDearchiveUtility;
    std::fill(at, at + weld::CtlRecord::kCommandWidth, 0);
    std::copy(command.begin(), command.end(), at);
    testsupport::write_bytes(s.t.file("WELDPACK.CTL"), ctl);
}

// The entries of spy.txt (and those found now) that others may read more of
// than of a packet of mode `packet_mode`.
std::vector<std::string> too_open(const std::string& lines, int packet_mode) {
    std::vector<std::string> found;
    std::istringstream in(lines);
    int mode = 0;
    std::string path;
    while (in >> std::oct >> mode && std::getline(in >> std::ws, path)) {
        if (mode & 077 & ~packet_mode) {
            std::ostringstream line;
            line << std::oct << mode << " " << path;
            found.push_back(line.str());
        }
    }
    return found;
}

bool noted(const std::string& lines, const std::string& path) {
    return lines.find(" " + path + "\n") != std::string::npos;
}

TEST(FileModes, NothingOfAMergeIsMoreReadableThanThePacketItReplaces) {
    Umask open_mask(022);
    for (int packet_mode : {0600, 0640}) {
        Sandbox s("spy weldzip -a");
        add_spy(s);
        for (auto name : {"DEST/DEMO.QWK", "DEST/ELSE.QWK"})
            chmod(s.t.file(name).c_str(), mode_t(packet_mode));
        RunResult r = s.run(kOneSourceJob);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(numbers_of(s.merged(), 1), range(1, 8));
        EXPECT_EQ(mode_of(s.t.file("DEST/DEMO.QWK")), packet_mode);

        std::string lines = testsupport::read_text(s.t.file("spy.txt"));
        // The spy saw the files it should: the unpacked ones, the output of
        // the archivers and the new packet under its temporary name.
        for (auto path : {"WORK", "WORK/OLD", "WORK/OLD/MESSAGES.DAT", "WORK/ARCHIVER.OUT",
                          "DEST/.DEMO.QWK.weldnew", "WELDPACK.LOG"})
            EXPECT_TRUE(noted(lines, path)) << packet_mode << " " << path;
        std::string after;
        testsupport::run_command("cd " + testsupport::shell_quote(s.t.path()) + " && " + kListModes,
                                 &after);
        EXPECT_TRUE(noted(after, "WELDPACK.LOG")) << after;
        EXPECT_EQ(too_open(lines + after, packet_mode), std::vector<std::string>{})
            << "packet mode " << std::oct << packet_mode;
    }
}

TEST(FileModes, TheNoteOfAJobIsTheOwnersAlone) {
    Umask open_mask(022);
    testsupport::TempDir t;
    const std::string packet = t.file("DEMO.QWK");
    testsupport::write_text(packet, "packet");
    ASSERT_TRUE(weld::write_job_note(testsupport::system_env(), packet, weld::Digest{6, 1},
                                     {{t.file("ONE.QWK"), true, ""}}));
    EXPECT_EQ(mode_of(weld::job_note_name(packet)), 0600);
}

}  // namespace
