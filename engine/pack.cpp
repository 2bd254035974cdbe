// Packing: the work files become the new MESSAGES.DAT with its index and
// mark files, each conference keeping at most its last max_messages messages.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "dos/dos.h"
#include "dos/names.h"
#include "engine/header_walk.h"
#include "engine/origin_record.h"
#include "engine/pack.h"
#include "formats/bytes.h"

namespace weld {

namespace {

// The new MESSAGES.DAT is only written, from its start to its end: half a
// megabyte a write costs the system far fewer calls than the window of a
// file also read.
constexpr int kOutputWindow = 1 << 20;

}  // namespace

Packer::Packer(const RunParts& parts, const BbsConfig& config) : parts_(parts), config_(config) {}

Packer::~Packer() {
    work_file_.close();
    origin_file_.close();
}

void Packer::skip_message_text(BufferedFile& file) {
    for (int i = 1; i < header_.block_count(); ++i)
        file.read(scratch_.data(), kBlockSize);
}

void Packer::leave_for_packing(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        add_left(dos::with_slash(dir), name, true);
}

void Packer::add_left(const std::string& dir, const std::string& name, bool read_only_stays) {
    if (dir != left_dir_)
        delete_all_left();
    left_dir_ = dir;
    auto& spellings = left_[dos::fold_case(name)];
    auto same = std::find_if(spellings.begin(), spellings.end(),
                             [&](const LeftFile& f) { return f.name == name; });
    if (same == spellings.end())
        spellings.push_back({name, read_only_stays});
    else
        same->read_only_stays = same->read_only_stays && read_only_stays;
}

void Packer::clear_left(const std::string& dir, const std::string& name) {
    if (dos::with_slash(dir) != left_dir_)
        return;
    auto it = left_.find(dos::fold_case(name));
    if (it == left_.end())
        return;
    for (const LeftFile& f : it->second)
        delete_left(left_dir_, f);
    left_.erase(it);
}

void Packer::delete_left(const std::string& dir, const LeftFile& left) {
    std::string path = dir + left.name;
    if (!left.read_only_stays || parts_.env.is_writable(path))
        (void)parts_.env.delete_file(path);
}

void Packer::delete_all_left() {
    for (const auto& [folded, spellings] : left_)
        for (const LeftFile& f : spellings)
            delete_left(left_dir_, f);
    left_.clear();
}

bool Packer::open_left_file(BufferedFile& file, const std::string& path, int window) {
    std::string dir = dos::dir_part(path);
    std::string name = dos::name_part(path);
    auto it = dir == left_dir_ ? left_.find(dos::fold_case(name)) : left_.end();
    if (it == left_.end())
        return false;
    std::optional<LeftFile> same;
    // Other spellings of the name go first, as they would have gone before
    // packing: the new file is spelled as packing spells it.
    for (const LeftFile& f : it->second) {
        if (f.name == name)
            same = f;
        else
            delete_left(dir, f);
    }
    left_.erase(it);
    if (!same)
        return false;
    if (file.open(path, BufferedFile::rewrite, window))
        return true;
    // Not a file to write over (a link, a read-only file, one that went): it
    // goes as the caller would have deleted it, and the file is made as it
    // would have been then.
    if (errno != ENOENT && !(errno == EACCES && same->read_only_stays))
        (void)parts_.env.delete_file(path);
    return false;
}

bool Packer::remove_foreign(const std::string& real) {
    dos::File own = parts_.env.open_if_own(real);
    const int err = own.error();
    if (!own && (err == ELOOP || err == EMLINK || err == EINVAL)) {
        (void)parts_.env.delete_file(real);
        return true;
    }
    return false;
}

bool Packer::open_packed_file(BufferedFile& file, const std::string& path, BufferedFile::Mode mode,
                              int window) {
    if (open_left_file(file, path, window))
        return true;
    // An existing file is written over from its start when it is the
    // packet's own: a symbolic link under the name, or a second name of
    // another file (an unpacked packet may hold either), goes first, so
    // nothing is written through it.
    // The name is looked up once: a kept file is opened as it was found.
    if (mode == BufferedFile::create_read_write) {
        if (auto real = parts_.env.resolve_case(path); real && !remove_foreign(*real))
            return file.open(*real, mode, window, BufferedFile::Naming::exact);
    }
    return file.open(path, mode, window);
}

// Writes a whole mark set; 0, or the system's error number when the file
// cannot be opened or written. An existing mark file that was not left for
// packing is overwritten from its start, not shortened.
int Packer::write_mark_file(const std::string& path, const std::vector<std::uint8_t>& set) {
    // Written with one write: no window.
    BufferedFile marks(parts_.env);
    if (!open_packed_file(marks, path, BufferedFile::create_read_write, 0))
        return errno ? errno : EIO;
    marks.write(set.data(), set.size());
    if (!marks.close())
        return marks.error() ? marks.error() : EIO;
    return 0;
}

Status Packer::pack_conference(int conference, const std::string& dest_dir, BufferedFile& out,
                               BufferedFile& personal, std::uint64_t& out_pos, PackResult& result) {
    auto known = parts_.run.conferences.find(conference);
    if (known == parts_.run.conferences.end())
        return pack_work_file(conference, nullptr, dest_dir, out, personal, out_pos, result);
    if (known->second.own)
        return pack_taken(conference, known->second, dest_dir, out, personal, out_pos, result);
    return pack_work_file(conference, &known->second, dest_dir, out, personal, out_pos, result);
}

std::uint32_t Packer::count_messages(BufferedFile& file) {
    std::uint32_t count = 0;
    HeaderWalk walk(file, HeaderWalk::Kind::work_file);
    while (walk.next(scratch_))
        ++count;
    return count;
}

PackedMessage Packer::next_origin() {
    std::uint8_t origin[OriginRecord::kSize] = {};
    if (origin_file_.read(origin, sizeof origin) != long(sizeof origin))
        return {-1, 0, 0};
    OriginRecord record = OriginRecord::decode(origin);
    return {int(record.ordinal), std::uint32_t(record.offset), 0};
}

Status Packer::pack_work_file(int conference, const ConferenceWork* known,
                              const std::string& dest_dir, BufferedFile& out,
                              BufferedFile& personal, std::uint64_t& out_pos, PackResult& result) {
    std::string work_path = conference_file_name(conference, parts_.setup.work_dir, ".MSG");
    std::string origin_path = conference_file_name(conference, parts_.setup.work_dir, ".ORG");
    BufferedFile::Naming naming = parts_.setup.work_naming();
    // The run wrote to both files of every such conference it packs: one
    // that cannot be read back would take the conference's messages out of
    // the packet.
    if (!work_file_.open(work_path, BufferedFile::read_only, kSequentialWindow, naming))
        return fail(Failure::open, work_path, errno);
    std::uint32_t count = known ? known->count : count_messages(work_file_);
    work_file_.seek(0);
    counts_.begin_conference();
    if (!origin_file_.open(origin_path, BufferedFile::read_only, kSequentialWindow, naming))
        return fail(Failure::open, origin_path, errno);
    std::uint32_t keep = config_.conferences[std::size_t(conference)].max_messages;
    ConferenceTally& counts = parts_.run.tally(conference);
    // The first count - keep messages go.
    for (std::uint32_t skip = count > keep ? count - keep : 0; skip > 0; --skip) {
        if (work_file_.read(header_.data(), kBlockSize) <= 0)
            break;
        skip_message_text(work_file_);
        (void)next_origin();
        ++counts.maximum;
    }
    BufferedFile index(parts_.env);
    if (Status opened = open_conference_files(conference, dest_dir, index); !opened.ok())
        return opened;
    if (Status copied =
            copy_work_messages(conference, counts, index, personal, out, out_pos, result);
        !copied.ok())
        return copied;
    work_file_.close();
    (void)parts_.env.delete_file(work_path);
    origin_file_.close();
    (void)parts_.env.delete_file(origin_path);
    return close_conference_files(conference, dest_dir, index);
}

Status Packer::copy_work_messages(int conference, ConferenceTally& counts, BufferedFile& index,
                                  BufferedFile& personal, BufferedFile& out, std::uint64_t& out_pos,
                                  PackResult& result) {
    std::uint32_t mark_index = 0;
    stretch_numbers_.clear();
    while (work_file_.read(header_.data(), kBlockSize) > 0) {
        PackedMessage placed = next_origin();
        if (!place_header(conference, counts, index, personal, mark_index, out_pos, placed.origin,
                          placed.origin_offset, result)) {
            skip_message_text(work_file_);
            continue;
        }
        int blocks = header_.block_count();
        for (int b = 0; b < blocks; ++b) {
            out.write(header_.data(), kBlockSize);
            if (b + 1 < blocks)
                work_file_.read(header_.data(), kBlockSize);
        }
        out_pos = std::uint64_t(out.tell());
        if (out.write_failed())
            return fail(Failure::write, out.path(), out.error());
        if (work_file_.eof())
            break;
    }
    stretch_numbers_.clear();
    return {};
}

Status Packer::close_conference_files(int conference, const std::string& dest_dir,
                                      BufferedFile& index) {
    if (!index.close())
        return fail(Failure::write, index.path(), index.error());
    if (parts_.run.has_krd) {
        std::string mark_path = conference_file_name(conference, dest_dir, ".KRD");
        if (int err = write_mark_file(mark_path, mark_set_))
            return fail(Failure::write, mark_path, err);
        mark_set_.clear();
    }
    return {};
}

Status Packer::open_conference_files(int conference, const std::string& dest_dir,
                                     BufferedFile& index) {
    std::string index_path = conference_file_name(conference, dest_dir, ".NDX");
    if (!open_packed_file(index, index_path, BufferedFile::create_truncate, 4096))
        return fail(Failure::open, index_path, errno);
    if (parts_.run.has_krd)
        mark_set_.assign(mark_set_size(config_.conferences[std::size_t(conference)].max_messages),
                         0);
    return {};
}

bool Packer::place_header(int conference, ConferenceTally& counts, BufferedFile& index,
                          BufferedFile& personal, std::uint32_t& mark_index, std::uint64_t out_pos,
                          int origin, std::uint64_t origin_offset, PackResult& result,
                          bool unique) {
    counts_.count_message();
    counts_.report(parts_.progress, header_, header_.conference());
    // One hash look-up: a number already in the set is a duplicate.
    if (!unique &&
        !stretch_numbers_.insert(NumberSet::key(header_.data() + MessageHeader::kNumber))) {
        counts_.count_duplicate();
        ++counts.duplicates;
        return false;
    }
    auto entry = index_entry_for(out_pos, conference).encode();
    // A vote is written with the messages but listed nowhere: readers
    // show only what the indexes list.
    const bool indexed = !header_.is_vote();
    if (indexed) {
        index.write(entry.data(), entry.size());
        if (parts_.run.has_krd && header_.mark_flag() == 1) {
            // Only a marked personal message keeps its mark in the header.
            if (!header_.personal())
                header_.set_mark_flag(0);
            set_bit(mark_index, mark_set_);
        }
        ++mark_index;
    }
    if (header_.personal()) {
        header_.set_active_flag(header_.active_flag() & ~MessageHeader::kPersonalBit);
        if (indexed) {
            personal.write(entry.data(), entry.size());
            parts_.personal.add_entry(header_.mark_flag() == 1);
        }
    }
    if (parts_.setup.report_placements)
        result.messages.push_back({origin, std::uint32_t(origin_offset), std::uint32_t(out_pos)});
    ++(indexed ? counts.kept : counts.votes);
    return true;
}

Status Packer::write_personal_marks(const std::string& personal_path) {
    std::string mark_path = personal_path;
    mark_path.replace(mark_path.size() - 4, 4, ".KRD");
    if (int err = write_mark_file(mark_path, parts_.personal.marks()))
        return file_error(Failure::write, mark_path, err);
    return {};
}

// CRAP.BAD is deleted once its blocks are in MESSAGES.DAT.
Status Packer::append_remainders(BufferedFile& out, std::uint64_t out_pos) {
    out.seek((long long)out_pos);
    BufferedFile crap(parts_.env);
    const std::string path = *parts_.run.crap_path;
    if (!crap.open(path, BufferedFile::read_only, kSequentialWindow, parts_.setup.work_naming()))
        return file_error(Failure::open, path, errno);
    long r;
    while ((r = crap.read(header_.data(), kBlockSize)) > 0)
        out.write(header_.data(), kBlockSize);
    if (r < 0)
        return file_error(Failure::read, path, errno);
    crap.close();
    (void)parts_.env.delete_file(path);
    parts_.run.crap_path.reset();
    return {};
}

std::size_t Packer::most_messages() {
    std::size_t messages = 0;
    for (auto& [conference, state] : parts_.run.conferences) {
        // At most the conference's maximum of them is written.
        if (conference >= 0 && conference < int(config_.conference_count))
            messages += std::min<std::size_t>(
                state.count, config_.conferences[std::size_t(conference)].max_messages);
        // The numbers of the run's duplicate check are of no more use: the
        // conferences taken by this run hold no duplicate, and a work file
        // from before is checked against its own stretch.
        state.numbers.clear();
    }
    return messages;
}

Status Packer::pack_all(const std::string& dir, const std::string& dest_messages,
                        BufferedFile& personal, PackResult& result) {
    parts_.progress.step_begun(ProgressStep::packing);
    // The new MESSAGES.DAT replaces whatever was there, to its last byte.
    BufferedFile out(parts_.env);
    if (!out.open(dest_messages, BufferedFile::create_truncate, kOutputWindow))
        return fail(Failure::open, dest_messages, errno);
    out.hash_writes();
    out.write(parts_.run.first_block.data(), kBlockSize);
    std::uint64_t out_pos = kBlockSize;
    for (int c = 0; c < int(config_.conference_count); ++c) {
        if (!test_bit(std::uint32_t(c), config_.conference_bits) ||
            config_.conferences[std::size_t(c)].max_messages == 0)
            continue;
        parts_.progress.conference_begun(c);
        if (Status packed = pack_conference(c, dir, out, personal, out_pos, result); !packed.ok())
            return packed;
    }
    parts_.progress.step_done();
    parts_.run.conferences.clear();
    parts_.run.packets.clear();
    std::string personal_path = dir + "PERSONAL.NDX";
    if (!personal.close())
        return file_error(Failure::write, personal_path, personal.error());
    if (parts_.run.has_krd) {
        if (Status marked = write_personal_marks(personal_path); !marked.ok())
            return marked;
    }
    if (parts_.run.crap_path) {
        if (Status appended = append_remainders(out, out_pos); !appended.ok())
            return appended;
    }
    result.messages_digest = out.written_digest();
    if (!out.close())
        return file_error(Failure::write, dest_messages, out.error());
    return {};
}

Status Packer::pack_messages(const std::string& dest_dir, const std::string& dest_messages,
                             PackResult& result) {
    result.messages.clear();
    result.messages_digest.reset();
    if (Status written = parts_.personal.write_held(); !written.ok())
        return written;
    std::string dir = dos::with_slash(dest_dir);
    counts_ = {};
    // The old index files all go: those of the conferences packed are
    // written over, the others deleted at the end.
    int error = 0;
    std::vector<std::string> old_indexes = parts_.env.find_names(dir + "*.NDX", &error);
    if (error != 0)
        return listing_failure(dir, error);
    for (const std::string& name : old_indexes)
        add_left(dir, name, false);
    std::string personal_path = dir + "PERSONAL.NDX";
    BufferedFile personal(parts_.env);
    if (!open_packed_file(personal, personal_path, BufferedFile::create_truncate, 4096))
        return file_error(Failure::open, personal_path, errno);
    parts_.personal.begin_new();
    std::size_t messages = most_messages();
    if (parts_.setup.report_placements)
        result.messages.reserve(messages);
    if (Status packed = pack_all(dir, dest_messages, personal, result); !packed.ok())
        return packed;
    delete_all_left();
    return {};
}

}  // namespace weld
