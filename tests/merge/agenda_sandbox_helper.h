// A folder set up for running weldpack unattended on agenda files, with the
// log entries it writes and a check that a packet is sound.
#pragma once

#include <functional>
#include <string>

#include "dos/env.h"
#include "engine/packetgen/packetgen.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"

namespace mergetest {

// The log's entry for an accepted and for a failed agenda line.
std::string ok(const std::string& line);
// The failed entry, with its reason after it.
std::string failed(const std::string& line, const std::string& why = "");
// The system's reason after a path that names no file.
inline constexpr char kNoFile[] = ": No such file or directory.";

// The agenda that merges SOURCE/ONE.QWK into DEST/DEMO.QWK, the source
// deleted when it went through, and the log of its lines all accepted (what
// the job logs follows: Sandbox::kept_line when it succeeded).
inline constexpr char kOneSourceJob[] = "C  DEMO.CFG\nD  DEMO.QWK\nSK ONE.QWK\nB\n";
std::string one_source_job_log();

struct RunResult {
    int code = -1;
    std::string out, err;
};

// WELDPACK.CTL naming DEST/, SOURCE/, WORK/ (not created: the run makes it)
// and CFG/, the configuration CFG/DEMO.CFG (conference 1 keeps 12 messages),
// and the packets of the tests:
//   DEST/DEMO.QWK      conference 1: 1-5, conference 2: 1-3
//   SOURCE/ONE.QWK     conference 1: 4-8 (4 and 5 repeat), conference 2: 4
//   SOURCE/TWO.QWK     conference 1: 9-10, conference 2: 5 (personal)
//   SOURCE/THREE.QWK   conference 1: 11-15
//   SOURCE/OTHER.QWK and DEST/ELSE.QWK   another BBS
class Sandbox {
  public:
    explicit Sandbox(const std::string& archiver = "weldzip -a", char dupe_check = 'Y');

    // Writes the packet's files and zips them into `target` (inside the folder).
    void add_packet(const weld::packetgen::Packet& p, const std::string& target);
    // Zips the files of a folder into `target`.
    void zip_dir(const std::string& dir, const std::string& target);

    // Runs weldpack on the agenda text, with no terminal. `argument` names
    // the agenda on the command line; `prefix` goes before the program on the
    // shell's command line (an environment, say).
    RunResult run(const std::string& agenda, const std::string& argument = "JOB.AGD",
                  const std::string& prefix = "");
    // Options given before the agenda by run ("--dry-run").
    std::string options;
    // Runs the agenda as weldpack does with no terminal, but in a child of
    // this process and on `env`, so that chosen calls of the run can fail.
    RunResult run_on(dos::Env& env, const std::string& agenda);
    // Runs `run` in a child of this process in the folder, as run_on runs
    // an agenda: no terminal, standard error to stderr.txt, the project's
    // programs first on PATH. The child ends with 0 when `run` returns.
    RunResult in_child(const std::function<void()>& run);

    // A log's text without the runs' first lines (see agenda_log.h).
    std::string log(const std::string& name = "WELDPACK.LOG") const;
    // The text with "@SOURCE/" and "@CFG/" replaced by the directories
    // WELDPACK.CTL names.
    std::string with_directories(std::string text) const;
    // The log's line after a job that replaced DEST/DEMO.QWK: where the old
    // packet is kept.
    std::string kept_line() const;
    bool exists(const std::string& name) const;
    bool dest_unchanged() const;

    // Unpacks a packet with weldunzip into a new folder and returns the folder.
    std::string unzip(const std::string& packet);
    testsupport::QwkPacket merged() { return testsupport::read_qwk_dir(unzip("DEST/DEMO.QWK")); }

    testsupport::TempDir t;
    testsupport::Bytes dest_before;

  private:
    int made_ = 0;
};

// Every message of the packet carries its own text, and the indexes agree
// with MESSAGES.DAT.
void expect_sound(const testsupport::QwkPacket& p);

}  // namespace mergetest
