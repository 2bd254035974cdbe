#include "merge/packet_safety.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/names.h"
#include "engine/crc32.h"
#include "formats/bytes.h"
#include "tools/archive_names.h"
#include "tools/archive_reader.h"

namespace weld {

namespace {

// The digest an older version wrote into its job notes: FNV-1a, 64 bits.
// Only read, to tell whether the packet beside such a note is the new one.
std::optional<std::string> fnv_digest_text(dos::Env& env, const std::string& path) {
    dos::File file = env.open(path, dos::Access::read);
    if (!file)
        return std::nullopt;
    long long size = 0;
    std::uint64_t sum = 1469598103934665603ULL;
    std::vector<unsigned char> buffer(1 << 18);
    dos::IoCount got;
    while ((got = file.read(buffer.data(), buffer.size())).ok() && got.value > 0) {
        for (long long i = 0; i < got.value; ++i)
            sum = (sum ^ buffer[std::size_t(i)]) * 1099511628211ULL;
        size += got.value;
    }
    (void)file.close();  // only read
    if (!got.ok())
        return std::nullopt;
    return std::to_string(size) + " " + std::to_string(sum);
}

// "/q/BBS.QWK" with ".weldjob" gives "/q/.BBS.QWK.weldjob".
std::string hidden_beside(const std::string& packet, const std::string& suffix) {
    return dos::dir_part(packet) + "." + dos::name_part(packet) + suffix;
}

// The first line of a job note: "crc32 SIZE CRC".
// A file's identity as a note writes it: "device inode size
// seconds.nanoseconds"; one that cannot be read never matches a real one.
std::string identity_text(dos::Env& env, const std::string& path) {
    auto id = env.file_identity(path);
    if (!id)
        return "0 0 -1 0.000000000";
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", id->mtime_nanoseconds);
    return std::to_string(id->device) + " " + std::to_string(id->inode) + " " +
           std::to_string(id->size) + " " + std::to_string(id->mtime_seconds) + "." + nanoseconds;
}

std::string digest_text(const Digest& d) {
    return "crc32 " + std::to_string(d.size) + " " + std::to_string(d.crc);
}

// The bytes of `into`'s size at `offset` of `file`; false unless all of them
// were read.
bool read_exactly_at(dos::File& file, long long offset, std::vector<std::uint8_t>& into) {
    dos::IoCount at = file.seek(offset, dos::Seek::set);
    if (!at.ok() || at.value != offset)
        return false;
    dos::IoCount got = file.read(into.data(), into.size());
    return got.ok() && got.value == (long long)into.size();
}

// An archive read through the Env for libarchive, the whole file's CRC-32
// taken on the way: every byte read in order from the start is hashed,
// skips are read too, and what was never read is read at the end.
struct HashedSource {
    dos::File file;
    long long pos = 0;
    long long hashed_to = 0;
    std::uint32_t crc = 0;
    bool failed = false;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(1 << 18);
    std::vector<unsigned char> skipped = std::vector<unsigned char>(1 << 18);

    long read_into(unsigned char* into, std::size_t n) {
        dos::IoCount read = file.read(into, n);
        if (!read.ok()) {
            failed = true;
            return -1;
        }
        const long got = long(read.value);
        if (pos <= hashed_to && pos + got > hashed_to) {
            std::size_t from = std::size_t(hashed_to - pos);
            crc = crc32_update(crc, into + from, std::size_t(got) - from);
            hashed_to = pos + got;
        }
        pos += got;
        return got;
    }
    // The CRC-32 of the whole file, reading what is left after hashed_to.
    std::optional<Digest> finish() {
        if (dos::IoCount at = file.seek(hashed_to, dos::Seek::set);
            failed || !at.ok() || at.value != hashed_to)
            return std::nullopt;
        pos = hashed_to;
        long got;
        while ((got = read_into(buffer.data(), buffer.size())) > 0) {
        }
        if (got < 0)
            return std::nullopt;
        return Digest{hashed_to, crc};
    }

    static la_ssize_t read(archive*, void* self, const void** block) {
        auto& s = *static_cast<HashedSource*>(self);
        *block = s.buffer.data();
        return s.read_into(s.buffer.data(), s.buffer.size());
    }
    static la_int64_t skip(archive*, void* self, la_int64_t request) {
        auto& s = *static_cast<HashedSource*>(self);
        la_int64_t done = 0;
        while (done < request) {
            std::size_t n =
                std::size_t(std::min<la_int64_t>(request - done, la_int64_t(s.skipped.size())));
            long got = s.read_into(s.skipped.data(), n);
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    }
    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence) {
        auto& s = *static_cast<HashedSource*>(self);
        dos::Seek from = whence == SEEK_SET   ? dos::Seek::set
                         : whence == SEEK_CUR ? dos::Seek::current
                                              : dos::Seek::end;
        dos::IoCount at = s.file.seek(offset, from);
        if (!at.ok())
            return ARCHIVE_FATAL;
        s.pos = at.value;
        return at.value;
    }
};

// The CRC-32 a zip archive's central directory stores for its one entry
// named MESSAGES.DAT (in any directory, any case), read from `file`;
// nothing when there is no such single entry or the sizes are zip64's.
std::optional<Digest> zip_stored_messages_digest(dos::File& file, long long size) {
    constexpr long long kEndRecord = 22, kLongestComment = 65535;
    long long tail_at = std::max(0LL, size - kEndRecord - kLongestComment);
    std::vector<std::uint8_t> tail(std::size_t(size - tail_at));
    if (!read_exactly_at(file, tail_at, tail))
        return std::nullopt;
    long long end = -1;
    for (long long i = (long long)tail.size() - kEndRecord; i >= 0; --i) {
        if (get_le32(&tail[std::size_t(i)]) == 0x06054b50) {
            end = i;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const std::uint8_t* e = &tail[std::size_t(end)];
    std::uint32_t directory_size = get_le32(e + 12), directory_at = get_le32(e + 16);
    if (directory_at == 0xffffffffu || (long long)directory_at + directory_size > size)
        return std::nullopt;
    std::vector<std::uint8_t> directory(directory_size);
    if (!read_exactly_at(file, directory_at, directory))
        return std::nullopt;
    std::optional<Digest> found;
    for (std::size_t at = 0; at + 46 <= directory.size();) {
        const std::uint8_t* c = &directory[at];
        if (get_le32(c) != 0x02014b50)
            return std::nullopt;
        std::size_t name_size = get_le16(c + 28);
        std::size_t next = at + 46 + name_size + get_le16(c + 30) + get_le16(c + 32);
        if (next > directory.size())
            return std::nullopt;
        std::string name(reinterpret_cast<const char*>(c + 46), name_size);
        if (dos::equal_nocase(dos::name_part(name), "MESSAGES.DAT")) {
            if (found || get_le32(c + 24) == 0xffffffffu)
                return std::nullopt;
            found = Digest{(long long)get_le32(c + 24), get_le32(c + 16)};
        }
        at = next;
    }
    return found;
}

}  // namespace

std::string new_packet_name(const std::string& packet) {
    return hidden_beside(packet, ".weldnew");
}

std::string backup_name(const std::string& packet) {
    return hidden_beside(packet, ".weldbak");
}

std::string keep_backup(dos::Env& env, const std::string& packet) {
    const std::string backup = backup_name(packet);
    if (env.exists(backup) && !env.delete_file(backup))
        return "Unable to delete " + backup +
               ", the backup of the merge before: " + std::strerror(errno) + "; no backup is kept.";
    if (!env.link_file(packet, backup))
        return "Unable to keep the old packet as " + backup + ": " + std::strerror(errno) +
               "; no backup is kept.";
    return "";
}

std::string job_note_name(const std::string& packet) {
    return hidden_beside(packet, ".weldjob");
}

Leftovers clear_leftovers(dos::Env& env, const std::string& packet) {
    Leftovers out;
    std::vector<std::string>& told = out.told;
    auto could_not = [&](const std::string& what, const std::string& path, const char* left) {
        told.push_back("Unable to " + what + " " + path + ", " + left + ": " +
                       std::strerror(errno) + ".");
    };
    std::string dir = dos::dir_part(packet);
    std::string temp = new_packet_name(packet);
    if (env.exists(temp)) {
        if (env.delete_file(temp))
            told.push_back("Removed " + temp + ", a new packet an earlier run left unfinished.");
        else
            could_not("remove", temp, "a new packet an earlier run left unfinished");
    }
    // The archiver's temporary files of this packet's new copy. The lock on
    // the packet keeps every other merge of it out; those of other packets
    // in the directory are theirs. ".weldzip.*" alone is what versions
    // before named them after no packet left.
    for (const std::string& prefix :
         {"." + dos::name_part(temp) + ".weldzip.", std::string(".weldzip.")}) {
        for (const std::string& name : env.hidden_files(dir, prefix)) {
            if (env.delete_file(dir + name))
                told.push_back("Removed " + dir + name + ", a file an earlier archiver run left.");
            else
                could_not("remove", dir + name, "a file an earlier archiver run left");
        }
    }
    if (env.remove_replacing_leftovers(job_note_name(packet)) > 0)
        told.push_back("Removed a half-written note beside " + packet + ".");
    std::string aside = packet + ".weldold";
    if (env.is_regular_file(aside)) {
        if (!env.exists(packet)) {
            if (env.rename_file(aside, packet)) {
                told.push_back("Put back " + packet + " from " + aside +
                               ", where an earlier run had left it.");
            } else {
                out.not_put_back = "Unable to put back " + packet + " from " + aside + ": " +
                                   std::strerror(errno) + ". The packet is kept as " + aside + ".";
            }
        } else if (env.delete_file(aside)) {
            told.push_back("Removed " + aside + ", an old copy an earlier run left behind.");
        } else {
            could_not("remove", aside, "an old copy an earlier run left behind");
        }
    }
    return out;
}

std::optional<Digest> file_digest(dos::Env& env, const std::string& path) {
    dos::File file = env.open(path, dos::Access::read);
    if (!file) {
        errno = file.error();
        return std::nullopt;
    }
    Digest d{0, crc32_update(0, nullptr, 0)};
    std::vector<unsigned char> buffer(1 << 18);
    dos::IoCount got;
    while ((got = file.read(buffer.data(), buffer.size())).ok() && got.value > 0) {
        d.crc = crc32_update(d.crc, buffer.data(), std::size_t(got.value));
        d.size += got.value;
    }
    (void)file.close();  // only read
    if (!got.ok()) {
        errno = got.error;
        return std::nullopt;
    }
    return d;
}

PacketCheck check_new_packet(dos::Env& env, const std::string& packet, const Digest& written,
                             bool digest_packet) {
    PacketCheck check;
    HashedSource source{env.open(packet, dos::Access::read)};
    source.crc = crc32_update(0, nullptr, 0);
    if (!source.file) {
        check.why = "cannot open " + packet;
        return check;
    }
    auto finish = [&](PacketCheck::Kind kind, const std::string& why) {
        check.kind = kind;
        check.why = why;
        (void)source.file.close();  // only read
        return check;
    };
    unsigned char head[8] = {};
    dos::IoCount read = source.file.read(head, sizeof head);
    auto size = env.file_size(packet);
    const long got = read.ok() ? long(read.value) : -1;
    if (got < 0 || !size)
        return finish(PacketCheck::Kind::unreadable, "cannot read " + packet);
    if (got == 0)
        return finish(PacketCheck::Kind::unreadable, packet + " is empty, not an archive");
    // A format the reader knows it cannot read is told by its first bytes.
    if (looks_like_arj(head, std::size_t(got)))
        return finish(PacketCheck::Kind::foreign_format, "");
    // A zip's own CRC-32 of MESSAGES.DAT, from its central directory, read
    // before the archive reader starts on the file.
    const auto stored = zip_stored_messages_digest(source.file, *size);
    if (dos::IoCount at = source.file.seek(0, dos::Seek::set); !at.ok() || at.value != 0)
        return finish(PacketCheck::Kind::unreadable, "cannot read " + packet);
    archive* a = new_archive_reader();
    archive_read_set_read_callback(a, &HashedSource::read);
    archive_read_set_skip_callback(a, &HashedSource::skip);
    archive_read_set_seek_callback(a, &HashedSource::seek);
    archive_read_set_callback_data(a, &source);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        const char* why = archive_error_string(a);
        std::string text = source.failed ? "cannot read " + packet
                                         : packet + " is not an archive this program reads" +
                                               (why ? std::string(": ") + why : "");
        archive_read_free(a);
        return finish(PacketCheck::Kind::unreadable, text);
    }
    check.kind = PacketCheck::Kind::read;
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        if (!dos::equal_nocase(dos::name_part(entry_name(e)), "MESSAGES.DAT"))
            continue;
        // Read to its end by the archive reader, which checks a zip entry's
        // bytes against the CRC-32 stored for them: that one is compared
        // with what was written. Other formats' bytes are hashed here.
        const bool zip = (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
        const bool hash_here = !(zip && stored);
        Digest read{0, crc32_update(0, nullptr, 0)};
        const void* block;
        std::size_t n;
        la_int64_t offset;
        int r;
        while ((r = archive_read_data_block(a, &block, &n, &offset)) == ARCHIVE_OK) {
            if (offset != read.size)
                break;
            if (hash_here)
                read.crc = crc32_update(read.crc, static_cast<const unsigned char*>(block), n);
            read.size += (long long)n;
        }
        if (r == ARCHIVE_EOF && read.size == written.size)
            check.holds_messages = hash_here ? read == written : *stored == written;
        break;
    }
    archive_read_free(a);
    if (digest_packet)
        check.packet = source.finish();
    return finish(PacketCheck::Kind::read, "");
}

bool write_job_note(dos::Env& env, const std::string& packet, const Digest& packet_digest,
                    const std::vector<SourceEntry>& sources) {
    std::string text = digest_text(packet_digest) + "\n";
    for (const SourceEntry& s : sources)
        text += std::string(s.delete_after ? "KI " : "SI ") + identity_text(env, s.path) + " " +
                s.path + "\n";
    // It names the user's packets: the owner's alone, as the work files.
    return env.write_replacing(job_note_name(packet), text.data(), text.size(), 0600);
}

bool finish_noted_job(dos::Env& env, const std::string& packet,
                      const std::vector<SourceEntry>& sources, std::vector<std::string>& told,
                      bool keep_finished) {
    std::string note = job_note_name(packet);
    if (!env.exists(note))
        return false;
    std::string text;
    if (dos::File file = env.open(note, dos::Access::read)) {
        char buffer[4096];
        dos::IoCount got;
        while ((got = file.read(buffer, sizeof buffer)).ok() && got.value > 0)
            text.append(buffer, std::size_t(got.value));
        (void)file.close();  // only read
        if (!got.ok()) {
            // What the note says is not known: it stays for a later run.
            told.push_back("Unable to read " + note + ": " + std::strerror(got.error) + ".");
            return false;
        }
    }
    std::size_t eol = text.find('\n');
    std::optional<std::string> packet_text;
    if (eol != std::string::npos) {
        if (text.compare(0, 6, "crc32 ") == 0) {
            if (auto digest = file_digest(env, packet))
                packet_text = digest_text(*digest);
        } else {
            // A note of an older version, which wrote its own digest.
            packet_text = fnv_digest_text(env, packet);
        }
    }
    bool replaced = packet_text && text.substr(0, eol) == *packet_text;
    // The sources as the note names them. An earlier version named them by
    // path and size alone, which a new packet fetched under the same name
    // may share: such a note deletes nothing and finishes no job.
    struct Noted {
        bool marked;
        std::string identity, path;
    };
    std::vector<Noted> noted;
    bool by_size_alone = false;
    for (std::size_t at = eol == std::string::npos ? text.size() : eol + 1; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() < 4 || (line[0] != 'K' && line[0] != 'S'))
            continue;
        if (line[1] == ' ') {
            by_size_alone = true;
            continue;
        }
        // "KI device inode size seconds.nanoseconds path"
        std::size_t blank = 2;
        for (int field = 0; field < 4 && blank != std::string::npos; ++field)
            blank = line.find(' ', blank + 1);
        if (line[1] != 'I' || line[2] != ' ' || blank == std::string::npos)
            continue;
        noted.push_back({line[0] == 'K', line.substr(3, blank - 3), line.substr(blank + 1)});
    }
    if (replaced && by_size_alone) {
        told.push_back(note +
                       " is the note of an earlier version, which knew its sources by "
                       "name and size alone: it is removed, and no source is deleted "
                       "on its word.");
        replaced = false;
    }
    // The same job: the very files the job merged, not ones fetched under
    // their names since. The marks may differ (a source merged from the menu
    // and not yet asked about, whose job the agenda has with "K").
    bool same = replaced && noted.size() == sources.size();
    for (std::size_t i = 0; same && i < noted.size(); ++i)
        same = sources[i].path == noted[i].path &&
               identity_text(env, noted[i].path) == noted[i].identity;
    // The note goes once what it or this run's job says to delete is gone,
    // on disk.
    bool all_gone = true;
    std::vector<std::string> dirs;
    for (std::size_t i = 0; replaced && i < noted.size(); ++i) {
        const Noted& n = noted[i];
        const bool marked = n.marked || (same && sources[i].delete_after);
        if (!marked || identity_text(env, n.path) != n.identity || !env.is_regular_file(n.path) ||
            env.same_file(n.path, packet))
            continue;
        if (env.delete_file(n.path)) {
            told.push_back("Deleted " + n.path + ", merged into " + packet +
                           " by an earlier run that ended before deleting it.");
            if (std::find(dirs.begin(), dirs.end(), dos::dir_part(n.path)) == dirs.end())
                dirs.push_back(dos::dir_part(n.path));
        } else {
            told.push_back("Unable to delete " + n.path + ", merged into " + packet +
                           " by an earlier run: " + std::strerror(errno) + ".");
            all_gone = false;
        }
    }
    for (const std::string& dir : dirs) {
        if (all_gone && !env.sync_directory(dir)) {
            told.push_back("Unable to sync " + (dir.empty() ? std::string(".") : dir) + ": " +
                           std::strerror(errno) + ".");
            all_gone = false;
        }
    }
    // Kept, a later run deletes what is left or came back instead of merging
    // it again.
    if (!all_gone || (same && keep_finished))
        return same;
    if (!env.delete_file(note))
        told.push_back("Unable to remove " + note + ": " + std::strerror(errno) + ".");
    return same;
}

}  // namespace weld
