// Agenda mode: the jobs of an agenda file run one after another, unattended,
// each merging one or more source packets into one destination packet, with
// every line that names a file logged as accepted or failed.
//
// An agenda line: column 1 the command (L, C, D, S or B, either case),
// column 2 "K" on an S line to delete that source once its job is packed,
// column 3 a blank, from column 4 the argument.
#pragma once

#include <optional>
#include <string>

#include "formats/text_reader.h"
#include "merge/run_log.h"
#include "merge/run_state.h"

namespace weld {

// The bytes of the agenda file named on the command line, looked up as every
// existing file (its name case-blind in its directory). Nothing when it
// cannot be opened or read, or is a directory.
std::optional<std::string> read_agenda_file(dos::Env& env, const std::string& name);

// The agenda file as DOS reads it in text mode, one line (or a piece of at
// most 99 characters of a longer one) at a time, with one line read ahead so
// that the end of the file is known before it is reached.
class AgendaReader {
  public:
    void assign(std::string text);
    // The next line with its line end, if it had one that fit.
    bool next(std::string& line);
    // Nothing follows the line last read.
    bool at_end() const { return !has_ahead_; }
    // The number of the file's line that the piece last read belongs to,
    // counted from 1 (the pieces of a long line share it).
    int line_number() const { return line_number_; }

  private:
    DosTextReader reader_;
    std::string ahead_;
    bool has_ahead_ = false;
    int line_number_ = 0;
    bool last_ended_ = true;  // the piece last read ended its line
};

// One agenda line taken apart.
struct AgendaLine {
    std::string shown;  // the line without its line end, command upper-cased
    char command = 0;   // column 1, upper-cased
    bool delete_flag = false;
    bool has_argument = false;  // the line reaches column 4
    std::string argument;
};
AgendaLine parse_agenda_line(const std::string& line);

// The path of a C, D or S argument: a bare name (no "/") is looked for in
// `directory` (which ends in "/"); anything else is used as given.
std::string agenda_path(const std::string& argument, const std::string& directory);

// An agenda line accepted or failed, in the log (run_log.h).
void log_line_ok(RunState& state, const std::string& shown);
// The failed entry, with `why` (one or more sentences) after it when given.
void log_line_failed(RunState& state, const std::string& shown, const std::string& why = "");

// The first line of every run's log: the program and its release, the agenda
// file and the local date and time the run started, as ISO 8601.
std::string log_heading(const std::string& agenda, const std::string& started);
// Why an agenda line that names a file was not accepted, after the failed
// entry: the path tried and the system's reason, and what of the line's
// columns does not fit its shape (column 3 not a blank, trailing blanks).
// Empty when the path names a regular file.
std::string file_line_problem(dos::Env& env, const AgendaLine& line, const std::string& path);

// What reading the next job came to: a complete job that may run, the end
// of the agenda, or a failure that ends it (a line not accepted, or lines
// after the last B line that nothing merges), logged with its reason.
enum class AgendaStep { job, done, failed };

// Reads the lines of the next job up to and including its B line.
AgendaStep read_agenda_job(RunState& state, AgendaReader& reader);

// Loads the job's configuration (cfg_file_name of the program's run state)
// and empties or creates the work directories. A directory that cannot be
// made ends the program (logged, exit code 1).
void load_agenda_configuration(RunState& state);

}  // namespace weld
