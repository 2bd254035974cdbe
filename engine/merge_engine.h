// The merge engine: one object per merge run, made of its three parts, each
// of its own: the personal index (PersonalIndex), unpacking (Unpacker) and
// packing (Packer), with what unpacking leaves for packing between them
// (UnpackedRun).
//
// A run, interactive or from an agenda:
//
//   MergeEngine engine(env, progress, config, names, {work_dir, today, dupe_check});
//   for the destination, then every source (each unpacked in its own dir):
//       engine.read_bbs_id(dir);
//       if (engine.packet_bbs_id() != config.bbs_id()) -> mismatch error
//       engine.set_has_krd(engine.has_krd() || MergeEngine::any_krd(env, dir));
//       engine.scan_personal(dir, messages_path);
//       engine.unpack_messages(messages_path, dir);   // last_ordinal() is its number
//   engine.leave_for_packing(dest_dir, names);  // the destination's mark files
//   PackResult r;
//   engine.pack_messages(dest_dir, dest_messages, r);
//
// Packets are numbered in the order they are unpacked: 0 the destination,
// 1.. the sources. Every message written to the new MESSAGES.DAT is reported
// with the packet it came from and its header's offsets there and in the new
// file.
//
// Every step that can fail returns a Status whose text is what the program
// shows for it ("Unable to access file: <path> (<reason>)"). After a failure
// the run is over: a progress begun by the step is left open with its last
// lines drawn, so that the failure can be shown over it, and the engine is
// only fit to be destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/env.h"
#include "engine/pack.h"
#include "engine/personal_index.h"
#include "engine/progress.h"
#include "engine/qwk.h"
#include "engine/unpack.h"
#include "engine/unpacked_run.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "formats/status.h"

namespace weld {

class MergeEngine {
  public:
    // Begins a run: counters at 0, the configuration's conference bits cleared.
    // Every call on the system goes through `env`; unpacking and packing
    // report through `progress`.
    MergeEngine(dos::Env& env, Progress& progress, BbsConfig& config, const NamesList& names,
                MergeSetup setup);
    MergeEngine(const MergeEngine&) = delete;
    MergeEngine& operator=(const MergeEngine&) = delete;

    // Reads the BBS ID from line 5 of the packet's CONTROL.DAT (kept whole,
    // however long) into packet_bbs_id(). Fails when CONTROL.DAT cannot be read.
    [[nodiscard]] Status read_bbs_id(const std::string& packet_dir);
    const std::string& packet_bbs_id() const { return packet_bbs_id_; }

    // Whether the packets carry reader marks (".KRD" files).
    // Whether `dir` holds a mark file; a listing that fails sets *error to
    // the system's reason and answers false.
    static bool any_krd(dos::Env& env, const std::string& dir, int* error = nullptr);
    void set_has_krd(bool on) { run_.has_krd = on; }
    bool has_krd() const { return run_.has_krd; }

    // Clears the personal marker (active-flag bit 3) of every message of the
    // packet and sets it on the messages PERSONAL.NDX names. Entries that do
    // not name a message header of this MESSAGES.DAT change nothing. The
    // next unpack_messages of the same file takes the markers as it reads
    // the headers; otherwise they are written into the file before the
    // engine does anything else, or when it ends.
    [[nodiscard]] Status scan_personal(const std::string& packet_dir,
                                       const std::string& messages_path);
    // The scans' warnings: an index that could not be read to its end.
    const std::vector<std::string>& warnings() const { return personal_.warnings(); }

    // Distributes the packet's messages over the conferences, dropping what
    // the configuration, the names list and the duplicate rule refuse (see
    // Unpacker::unpack_messages).
    [[nodiscard]] Status unpack_messages(const std::string& messages_path,
                                         const std::string& packet_dir) {
        return unpacker_.unpack_messages(messages_path, packet_dir);
    }
    int last_ordinal() const { return unpacker_.last_ordinal(); }
    // Why the packet last unpacked is damaged (a header that failed its
    // check, a message running past the end of MESSAGES.DAT), or empty.
    const std::string& damage() const { return unpacker_.damage(); }

    // Writes the new MESSAGES.DAT, the index files, PERSONAL.NDX and (with
    // marks) the mark files into `dest_dir` (see Packer::pack_messages).
    [[nodiscard]] Status pack_messages(const std::string& dest_dir,
                                       const std::string& dest_messages, PackResult& result);
    void leave_for_packing(const std::string& dir, const std::vector<std::string>& names) {
        packer_.leave_for_packing(dir, names);
    }
    void clear_left(const std::string& dir, const std::string& name) {
        packer_.clear_left(dir, name);
    }
    void set_report_placements(bool on) { setup_.report_placements = on; }

    // Of the step that ran last: packing once it began, else unpacking.
    std::uint32_t run_total() const { return counts().run_total; }
    std::uint32_t run_dupes() const { return counts().run_dupes; }
    bool has_rd() const { return has_rd_; }
    const MessageHeader& first_block() const { return run_.first_block; }
    const std::optional<std::string>& crap_path() const { return run_.crap_path; }
    // Per conference number, what was read from each packet and what became
    // of it; complete once pack_messages has run.
    const std::map<int, ConferenceTally>& tallies() const { return run_.tallies; }

  private:
    const StepCounts& counts() const {
        return packing_begun_ ? packer_.counts() : unpacker_.counts();
    }

    dos::Env& env_;
    MergeSetup setup_;
    // Before the parts that hold files: destroyed last, after the packets
    // and work files are closed, it writes markers no unpacking took.
    PersonalIndex personal_{env_};
    UnpackedRun run_;
    Unpacker unpacker_;
    Packer packer_;
    std::string packet_bbs_id_;
    bool has_rd_ = false;
    bool packing_begun_ = false;
};

}  // namespace weld
