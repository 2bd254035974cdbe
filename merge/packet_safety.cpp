#include "merge/packet_safety.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include "dos/names.h"
#include "tools/archive_names.h"
#include "tools/archive_reader.h"

namespace weld {

namespace {

// FNV-1a, 64 bits: enough to tell two MESSAGES.DAT files apart.
constexpr std::uint64_t kFnvStart = 1469598103934665603ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

void add_bytes(Digest& d, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        d.sum = (d.sum ^ p[i]) * kFnvPrime;
    d.size += (long long)n;
}

std::string hidden_beside(const std::string& packet, const std::string& suffix) {
    return dos::dir_part(packet) + "." + dos::name_part(packet) + suffix;
}

std::string digest_text(const Digest& d) {
    return std::to_string(d.size) + " " + std::to_string(d.sum);
}

}  // namespace

std::string new_packet_name(const std::string& packet) {
    return hidden_beside(packet, ".weldnew");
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
    // The archiver's own temporary files. Merges share one work directory,
    // so no other merge can be writing one now.
    for (const std::string& name : env.hidden_files(dir, ".weldzip.")) {
        if (env.delete_file(dir + name))
            told.push_back("Removed " + dir + name + ", a file an earlier archiver run left.");
        else
            could_not("remove", dir + name, "a file an earlier archiver run left");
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
    int h = env.open_file(path, dos::Access::read);
    if (h < 0)
        return std::nullopt;
    Digest d{0, kFnvStart};
    unsigned char buffer[65536];
    long got;
    while ((got = env.read_file(h, buffer, sizeof buffer)) > 0)
        add_bytes(d, buffer, std::size_t(got));
    int err = errno;
    env.close_file(h);
    errno = err;
    if (got < 0)
        return std::nullopt;
    return d;
}

ReadBack read_back_messages(dos::Env& env, const std::string& packet) {
    ReadBack out;
    archive* a = open_archive_reader(env, packet, out.why);
    if (!a) {
        // A format the reader knows it cannot read is told by its first
        // bytes; an empty file or bytes of no known format are no packet.
        unsigned char head[8] = {};
        long got = -1;
        if (int h = env.open_file(packet, dos::Access::read); h >= 0) {
            got = env.read_file(h, head, sizeof head);
            env.close_file(h);
        }
        if (got > 0 && looks_like_arj(head, std::size_t(got)))
            out.kind = ReadBack::Kind::foreign_format;
        return out;
    }
    out.kind = ReadBack::Kind::read;
    out.why.clear();
    archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        if (!dos::equal_nocase(dos::name_part(entry_name(e)), "MESSAGES.DAT"))
            continue;
        Digest d{0, kFnvStart};
        unsigned char buffer[65536];
        la_ssize_t got;
        while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
            add_bytes(d, buffer, std::size_t(got));
        if (got == 0)
            out.messages = d;
        break;
    }
    close_archive_reader(a);
    return out;
}

bool write_job_note(dos::Env& env, const std::string& packet, const Digest& packet_digest,
                    const std::vector<SourceEntry>& sources) {
    std::string text = digest_text(packet_digest) + "\n";
    for (const SourceEntry& s : sources) {
        text += s.delete_after ? "K " : "S ";
        text += std::to_string(env.file_size(s.path).value_or(-1)) + " " + s.path + "\n";
    }
    return env.write_replacing(job_note_name(packet), text.data(), text.size());
}

bool finish_noted_job(dos::Env& env, const std::string& packet,
                      const std::vector<SourceEntry>& sources, std::vector<std::string>& told) {
    std::string note = job_note_name(packet);
    if (!env.exists(note))
        return false;
    std::string text;
    if (int h = env.open_file(note, dos::Access::read); h >= 0) {
        char buffer[4096];
        long got;
        while ((got = env.read_file(h, buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(got));
        int err = errno;
        env.close_file(h);
        if (got < 0) {
            // What the note says is not known: it stays for a later run.
            told.push_back("Unable to read " + note + ": " + std::strerror(err) + ".");
            return false;
        }
    }
    std::size_t eol = text.find('\n');
    auto digest = file_digest(env, packet);
    bool replaced =
        eol != std::string::npos && digest && text.substr(0, eol) == digest_text(*digest);
    bool same = replaced;
    std::size_t at = eol == std::string::npos ? text.size() : eol + 1;
    std::size_t index = 0;
    while (replaced && at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        std::size_t blank = line.find(' ', 2);
        if (line.size() < 4 || blank == std::string::npos)
            continue;
        std::string size = line.substr(2, blank - 2);
        std::string path = line.substr(blank + 1);
        bool marked = line[0] == 'K';
        if (index >= sources.size() || sources[index].path != path ||
            sources[index].delete_after != marked ||
            std::to_string(env.file_size(path).value_or(-1)) != size)
            same = false;
        ++index;
        bool unchanged = std::to_string(env.file_size(path).value_or(-1)) == size;
        if (!marked || !unchanged || !env.is_regular_file(path) || env.same_file(path, packet))
            continue;
        if (env.delete_file(path))
            told.push_back("Deleted " + path + ", merged into " + packet +
                           " by an earlier run that ended before deleting it.");
        else
            told.push_back("Unable to delete " + path + ", merged into " + packet +
                           " by an earlier run: " + std::strerror(errno) + ".");
    }
    if (index != sources.size())
        same = false;
    if (!env.delete_file(note))
        told.push_back("Unable to remove " + note + ": " + std::strerror(errno) + ".");
    return same;
}

}  // namespace weld
