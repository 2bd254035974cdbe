// The steps one merge shares between the interactive run and an agenda job:
// the work directories, unpacking and taking each packet, carrying the
// source's other files, packing, re-archiving the destination safely, and
// clearing up.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/extended_headers.h"
#include "engine/merge_engine.h"
#include "merge/run_state.h"

namespace weld {

// The directories and files of one run, built from the control record's
// work_path (which ends in "/").
struct WorkPaths {
    std::string work_dir;  // work_path without its trailing "/"
    std::string dest_dir;  // work_path + "OLD"
    std::string source_dir;
    std::string dest_messages;  // dest_dir + "/MESSAGES.DAT"
    std::string source_messages;
};
WorkPaths make_work_paths(const std::string& work_path);
// Puts the paths into the run state's fields.
void store_work_paths(RunState& state, const WorkPaths& paths);

// Empties a work directory (files only) or creates it. False when it could
// not be created.
bool prepare_directory(const std::string& dir);

// Deletes a packet's processed data: "*.krd" (unless kept), "*.ndx", "*.rd",
// "*.smk", "*.msg", "bookmark" and "messages.dat".
void delete_processed(const std::string& dir, bool keep_krd);

// Runs `work` with the status window up, showing the text.
void with_status(const std::string& title, const std::string& text,
                 const std::function<void()>& work = {});

class MergeJob {
  public:
    // Begins a run on the loaded configuration: counters at 0, the
    // conference bits cleared.
    MergeJob(RunState& state, const WorkPaths& paths);
    ~MergeJob();

    // Unpacks `packet` into `dir` with the de-archiver and checks its BBS ID.
    // A packet that leaves no CONTROL.DAT behind ends the program with a
    // clear message. False when the packet belongs to another BBS.
    // `searching` is the status text shown while CONTROL.DAT is read.
    bool unpack_and_check(const std::string& packet, const std::string& dir,
                          const std::string& searching);
    // Marks the personal messages and distributes the messages of the packet
    // last checked; `dir` and `messages` are its work directory and
    // MESSAGES.DAT. The packet's HEADERS.DAT and VOTING.DAT are kept for the
    // rebuild.
    void take_messages(const std::string& dir, const std::string& messages);
    // Sets has_krd when `dir` holds "*.KRD" files.
    void note_krd(const std::string& dir);
    // The source's processed data removed, its other files copied over the
    // destination's (HEADERS.DAT and VOTING.DAT excepted: they are rebuilt),
    // its work directory emptied.
    void clear_source_work();
    // Writes the new MESSAGES.DAT, indexes, marks, HEADERS.DAT and VOTING.DAT
    // into the destination work directory.
    void pack();
    // Deletes the work files left in the work directory.
    void clear_work_dir();

    // Re-archives the destination packet from its work directory. The old
    // packet is renamed aside until the archiver has succeeded; when it fails
    // the old packet is put back and the work directories are kept. True on
    // success.
    bool archive_destination();
    // After a successful archive: empties and removes the work directories.
    void remove_work_dirs();
    // What to tell the user (or the log) when the archive failed.
    std::string kept_messages_text() const;
    // Tells the user, in an error window wide enough for the path, that the
    // old packet is back and where the merged messages are; waits for a key.
    void show_kept_messages() const;

    // After a failed archiver run: its last lines shown (interactive) or,
    // with `text` before them, logged (agenda).
    void report_child_failure(const std::string& text) const;
    // The last lines of the archivers' output, each indented and ended.
    std::string child_output_text() const;

    MergeEngine& engine() { return *engine_; }
    const WorkPaths& paths() const { return paths_; }

  private:
    std::string output_path() const;

    RunState& state_;
    WorkPaths paths_;
    std::unique_ptr<MergeEngine> engine_;
    ExtendedHeaders extended_;
    int next_ordinal_ = 0;
};

}  // namespace weld
