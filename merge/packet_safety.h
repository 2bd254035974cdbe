// Keeping the user's packets whole across failures, kills and crashes: the
// new destination is written under a hidden name beside the old one and
// renamed over it only once it is complete and holds the MESSAGES.DAT the
// merge wrote; what an earlier crash left beside a packet is cleared up when
// the packet is next merged; an agenda job remembers, until its sources are
// deleted, that its destination was replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "engine/buffered_file.h"
#include "merge/run_state.h"

namespace weld {

// The name the archiver writes the new packet under: ".NAME.weldnew" in the
// packet's directory (hidden, so no picker, wildcard or agenda look-up takes
// it for a packet).
std::string new_packet_name(const std::string& packet);

// The old packet a merge replaced, kept as one backup generation:
// ".NAME.weldbak" beside the packet (hidden, like the new packet's name).
std::string backup_name(const std::string& packet);
// Makes the backup of `packet` before the new packet is renamed over it: a
// second name for its bytes (a hard link), in place of the backup of the
// merge before. Empty when it was made, else why not (the merge goes on:
// the backup is a convenience, never the packet's only copy).
std::string keep_backup(dos::Env& env, const std::string& packet);

// Clears what an earlier run left beside `packet`: the new packet it was
// writing, the archiver's half-written temporary files, and "NAME.weldold"
// (the old packet renamed aside), which is put back when the packet itself is
// missing and removed otherwise.
struct Leftovers {
    // One sentence per thing done or that could not be done.
    std::vector<std::string> told;
    // Set when the old packet could not be put back: where it is and why
    // (not among `told`). The packet must then not be merged.
    std::string not_put_back;
};
Leftovers clear_leftovers(dos::Env& env, const std::string& packet);

// Size and CRC-32 of some bytes.
using Digest = ContentDigest;
std::optional<Digest> file_digest(dos::Env& env, const std::string& path);

// What reading a new packet back found.
struct PacketCheck {
    enum class Kind {
        read,            // the archive was read
        foreign_format,  // an archive of a format this program cannot read (ARJ)
        unreadable,      // empty, bytes of no archive format known here, or a read failed
    };
    Kind kind = Kind::unreadable;
    std::string why;  // for `unreadable`: the reader's sentence
    // It holds a MESSAGES.DAT of the size and CRC-32 of `written`, whose
    // bytes the archive reader read to their end without a fault (a zip's
    // entries are checked against the CRC-32 the archive stores for them).
    bool holds_messages = false;
    // With `digest_packet`, for an archive read: the digest of the whole
    // file, taken from the same reading of it.
    std::optional<Digest> packet;
};
PacketCheck check_new_packet(dos::Env& env, const std::string& packet, const Digest& written,
                             bool digest_packet);

// The note a job leaves beside its destination between replacing it and
// deleting its sources (an agenda's "K" ones, or asking whether to delete
// the source of an interactive merge): the new packet's digest and the
// job's sources, each known by its identity (device, inode, size and
// modification time), so that a new packet fetched under a source's name
// is never taken for it.
std::string job_note_name(const std::string& packet);
bool write_job_note(dos::Env& env, const std::string& packet, const Digest& packet_digest,
                    const std::vector<SourceEntry>& sources);
// A note of an earlier job whose destination was replaced: deletes its "K"
// sources still there as the job found them and, once their directories are
// synced, removes the note (kept when one could not be deleted or its
// directory synced, so that a later run finishes it). True when
// that job had exactly these sources (the same paths and files, whatever
// their marks), so it is done and must not merge them again; then the
// sources `sources` marks "K" go too. A note whose packet was not
// replaced is removed; so is a note of an earlier version, which knew its
// sources by path and size alone (it deletes nothing and finishes nothing,
// and `told` says so). A note that cannot be read is left as it is (false).
// `told` gets a sentence for each source deleted and for each file that
// could not be deleted, synced or read.
// With `keep_finished`, the note of a job found done stays for the caller to
// remove once it has dealt with the sources.
bool finish_noted_job(dos::Env& env, const std::string& packet,
                      const std::vector<SourceEntry>& sources, std::vector<std::string>& told,
                      bool keep_finished = false);

}  // namespace weld
