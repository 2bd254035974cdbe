// The steps one merge shares between the interactive run and an agenda job:
// the work directories, unpacking and taking each packet, carrying the
// source's other files, packing, re-archiving the destination safely, and
// clearing up.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/extended_headers.h"
#include "engine/merge_engine.h"
#include "merge/run_state.h"
#include "merge/status_progress.h"

namespace kit {
class Kit;
}

namespace weld {

struct PacketCheck;

// The directories and files of one run, built from the control record's
// work_path (which ends in "/").
struct WorkPaths {
    std::string work_dir;  // work_path without its trailing "/"
    std::string dest_dir;  // work_path + "OLD"
    std::string source_dir;
    std::string dest_messages;  // join(dest_dir, "MESSAGES.DAT")
    std::string source_messages;
};
WorkPaths make_work_paths(const std::string& work_path);
// Puts the paths into the run state's fields.
void store_work_paths(RunState& state, const WorkPaths& paths);

// Empties a work directory or creates it (readable by the user alone). What
// in it is not a regular file or a directory (a symbolic link, say) goes
// first, so nothing is written or deleted through it. False when it could not
// be created, or when it is itself a symbolic link; `why` then tells that.
bool prepare_directory(dos::Env& env, const std::string& dir, std::string* why = nullptr);

// Which of the run's three work directories could not be prepared, and why
// (empty when the system's failure is all there is to say).
struct WorkDirRefusal {
    enum Which { work, dest, source } which = work;
    std::string dir;
    std::string why;
};
// Prepares the work directory, then the destination's and the source's in
// it. When one fails, those made before it are removed where they can be (an
// empty one left behind does no harm) and the refusal is returned.
std::optional<WorkDirRefusal> prepare_work_dirs(dos::Env& env, const WorkPaths& p);

// Takes the lock of the destination packet into the run state (kept when it
// holds it already): no other run merges into it, or clears what an earlier
// run left beside it, while this one may. False, with the sentence that
// says why, when another run holds it or it cannot be taken (a packet that
// does not exist needs no lock: true).
bool lock_destination(RunState& state, const std::string& packet, std::string& why);
// Takes the lock of the work directory for one job into the run state,
// making the directory (0700) when it is missing, before anything in it is
// emptied or removed. False with the sentence when another run holds it or
// it cannot be taken. A work directory that is a symbolic link, or cannot be
// made, is left to prepare_directory, which refuses it.
bool lock_work_directory(RunState& state, const WorkPaths& paths, std::string& why);

// Empties and removes the work directories, releasing the work directory's
// lock: after a job whose packet is safely written, or for a job found done.
void remove_work_dirs(RunState& state, const WorkPaths& paths);

// Deletes a packet's processed data: "*.krd", "*.ndx", "*.rd", "*.smk",
// "*.msg", "bookmark" and "messages.dat". The first failure, when a file
// could not be deleted or the directory listed (every pattern is tried).
Status delete_processed(dos::Env& env, const std::string& dir);

// Runs `work` with the status window up on the kit, showing the text.
void with_status(kit::Kit& k, const std::string& title, const std::string& text,
                 const std::function<void()>& work = {});

class MergeJob {
  public:
    // The line said when a signal ends the program during the job: the
    // destination unchanged, or (once `replaced`) holding the merged packet.
    static std::string ended_note(const std::string& packet, bool replaced);

    // Begins a run on the loaded configuration: counters at 0, the
    // conference bits cleared.
    MergeJob(RunState& state, const WorkPaths& paths);
    ~MergeJob();

    // Unpacks `packet` into `dir` with the de-archiver and checks its BBS ID.
    // Any result of the de-archiver but 0 ends the program, naming the
    // packet, the program and its result. False when the packet belongs to
    // another BBS.
    // `searching` is the status text shown while CONTROL.DAT is read.
    bool unpack_and_check(const std::string& packet, const std::string& dir,
                          const std::string& searching);
    // The packet last checked belongs to another BBS: what was unpacked into
    // the work directory goes, and the text to tell names the packet, its
    // BBS ID and the configuration's.
    [[nodiscard]] std::string refuse_other_bbs(const std::string& packet);
    // Marks the personal messages and distributes the messages of the packet
    // last checked; `dir` and `messages` are its work directory and
    // MESSAGES.DAT. The packet's HEADERS.DAT and VOTING.DAT are kept for the
    // rebuild. A PERSONAL.NDX that cannot be read to its end is told (a
    // message box; an unattended run logs it, and on no terminal also writes
    // it on standard error) and the merge goes on.
    void take_messages(const std::string& dir, const std::string& messages);
    // Why the packet last taken is damaged, or empty: a damaged source is
    // merged but never deleted.
    const std::string& damage() const { return engine_->damage(); }
    // Sets has_krd when `dir` holds "*.KRD" files.
    void note_krd(const std::string& dir);
    // The destination's processed data, once its messages are taken: its
    // index files, and its mark files unless they are kept, are left for
    // packing, which writes over them or deletes them; the rest is deleted.
    void clear_destination_work(bool keep_krd);
    // The source's processed data removed, its other files copied over the
    // destination's (HEADERS.DAT and VOTING.DAT excepted: they are rebuilt),
    // its work directory emptied.
    void clear_source_work();
    // Writes the new MESSAGES.DAT, indexes, marks, HEADERS.DAT and VOTING.DAT
    // into the destination work directory.
    void pack();
    // Deletes the work files left in the work directory.
    void clear_work_dir();

    // Re-archives the destination packet from its work directory: the
    // archiver writes a new packet under a hidden name beside the old one,
    // which must read back and hold the MESSAGES.DAT the merge wrote (one of
    // a format this program cannot read, ARJ, is taken on its signature);
    // only then is it renamed over the old packet, keeping its mode. With
    // `sources`, a note of the job is left beside the packet until finish_job
    // (see packet_safety.h). When anything fails the old packet stays as it
    // was and the work directories are kept. True on success. The one failure
    // after which the old packet is gone is a failed sync once the new one is
    // renamed over it: packet_replaced() then tells so, and the note (if any)
    // stays.
    [[nodiscard]] bool archive_destination(const std::vector<SourceEntry>* sources = nullptr);
    // The last archive_destination renamed the new packet over the old but
    // could not confirm it is on disk.
    bool packet_replaced() const { return replaced_; }
    // Why the last archive_destination failed beyond the archiver's own
    // result (empty when the archiver failed).
    const std::string& archive_problem() const { return archive_problem_; }
    // After a successful archive_destination: where the packet it replaced
    // is kept ("The old packet is kept as ..."), or why it is not; empty in
    // a dry run.
    const std::string& backup_text() const { return backup_text_; }
    // The same for a window: the backup's name without its directory ("The
    // old packet is kept beside it as .NAME.weldbak.").
    std::string backup_note() const;
    // After a successful archive: empties and removes the work directories.
    void remove_work_dirs();
    // What to tell the user (or the log) when the archive failed.
    std::string kept_messages_text() const;
    // Tells the user, in an error window wide enough for the path, what
    // became of the destination packet and where the merged messages are;
    // waits for a key.
    void show_kept_messages() const;

    // After a failed archiver run: its last lines shown (interactive) or,
    // with `text` before them, logged (agenda).
    void report_child_failure(const std::string& text) const;
    // The last lines of the archivers' output, each indented and ended.
    std::string child_output_text() const;
    // Why the archiver last run could not be started ("Unable to run ...");
    // empty when it ran.
    const std::string& start_failure() const { return start_failure_; }

    MergeEngine& engine() { return *engine_; }
    const WorkPaths& paths() const { return paths_; }

  private:
    // A failure of the engine ends the program with its text.
    void end_on_failure(const Status& status) const;
    // The engine's warnings not yet told.
    void tell_warnings();
    std::string output_path() const;
    // The steps of archive_destination, each false once the archive failed
    // (archive_problem_ says why, but for the archiver's own result).
    // The archiver writes `temp`, which must read back as the new packet.
    bool write_new_packet(const std::string& packet, const std::string& temp, bool noted,
                          PacketCheck& check);
    // `temp` gets the old packet's mode and, with `sources`, the job note.
    bool ready_to_replace(const std::string& packet, const std::string& temp,
                          const std::vector<SourceEntry>* sources, const PacketCheck& check);
    void keep_old_packet(const std::string& packet);
    bool rename_new_packet(const std::string& packet, const std::string& temp);
    // What a failed archive leaves beside the packet is deleted.
    void remove_unfinished(const std::string& packet, const std::string& temp, bool noted);
    bool archive_failed(const std::string& why) {
        archive_problem_ = why;
        return false;
    }

    RunState& state_;
    WorkPaths paths_;
    StatusWindowProgress progress_;
    std::unique_ptr<MergeEngine> engine_;
    ExtendedHeaders extended_;
    // The new MESSAGES.DAT as pack() wrote it.
    std::optional<ContentDigest> written_messages_;
    std::string archive_problem_;
    std::string backup_text_;
    std::string backup_;  // the backup made by the last archive_destination
    bool replaced_ = false;
    std::string start_failure_;
    std::size_t warnings_told_ = 0;  // of the engine's warnings
    int next_ordinal_ = 0;
};

}  // namespace weld
