#include "engine/unpack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/names.h"
#include "engine/header_walk.h"
#include "engine/origin_record.h"
#include "services/dates.h"

namespace weld {

void StepCounts::report(Progress& progress, const MessageHeader& h, int conference) const {
    MessageCounts counts;
    counts.conference = conference;
    std::copy_n(h.data() + MessageHeader::kNumber, counts.number.size(), counts.number.begin());
    counts.conference_total = conference_total;
    counts.conference_dupes = conference_dupes;
    counts.run_total = run_total;
    counts.run_dupes = run_dupes;
    progress.message_taken(counts);
}

Status stop_step(Progress& progress, Failure kind, const std::string& path, int err) {
    progress.step_stopped();
    return file_error(kind, path, err);
}

Unpacker::Unpacker(const RunParts& parts, BbsConfig& config, const NamesList& names)
    : parts_(parts), config_(config), names_(names) {}

Unpacker::~Unpacker() {
    work_file_.close();
    origin_file_.close();
}

std::uint32_t Unpacker::count_messages(BufferedFile& file, NumberSet* numbers) {
    std::uint32_t count = 0;
    HeaderWalk walk(file, HeaderWalk::Kind::work_file);
    while (walk.next(scratch_)) {
        if (numbers)
            numbers->insert(NumberSet::key(scratch_.data() + MessageHeader::kNumber));
        ++count;
    }
    return count;
}

Status Unpacker::close_work_file() {
    mark_set_.clear();
    mark_loaded_ = false;
    stretch_numbers_.clear();
    dupes_ = &stretch_numbers_;
    work_state_ = nullptr;
    if (work_file_.is_open() && !work_file_.close())
        return fail(Failure::write, work_file_.path(), work_file_.error());
    if (origin_file_.is_open() && !origin_file_.close())
        return fail(Failure::write, origin_file_.path(), origin_file_.error());
    return {};
}

Status Unpacker::load_marks(int conference, const std::string& packet_dir, std::uint64_t& indexed) {
    indexed = 0;
    mark_set_.clear();
    mark_loaded_ = false;
    if (!parts_.run.has_krd)
        return {};
    // The packet's mark files were listed once: a conference without one
    // costs no look-up.
    const std::string name = conference_file_name(conference, "", ".KRD");
    auto listed = mark_files_.find(dos::fold_case(name));
    if (listed == mark_files_.end())
        return {};
    const std::vector<std::string>& spellings = listed->second;
    const bool as_named = std::find(spellings.begin(), spellings.end(), name) != spellings.end();
    const std::string path = packet_dir + (as_named ? name : spellings.front());
    // One read of the whole set, straight from the handle. Only the packet's
    // own file is read: a link under the name (which an unpacking may leave)
    // holds no marks of the packet, and neither does a name gone meanwhile.
    dos::File marks = parts_.env.open_if_own(path);
    if (!marks) {
        const int err = marks.error();
        if (err == ENOENT || err == ELOOP || err == EMLINK || err == EINVAL)
            return {};
        return fail(Failure::open, path, err);
    }
    auto index_size = parts_.env.file_size(conference_file_name(conference, packet_dir, ".NDX"));
    if (index_size) {
        indexed = std::uint64_t(*index_size) / IndexEntry::kSize;
        // Zero-filled first: a short mark file leaves the missing marks clear.
        mark_set_.assign(mark_set_size(indexed), 0);
        if (dos::IoCount read = marks.read(mark_set_.data(), mark_set_.size()); !read.ok())
            return fail(Failure::read, path, read.error);
        mark_loaded_ = true;
    }
    return {};
}

Status Unpacker::open_work_file(int conference, const std::string& packet_dir, std::uint32_t keep) {
    if (Status closed = close_work_file(); !closed.ok())
        return closed;
    counts_.begin_conference();
    set_bit(std::uint32_t(conference), config_.conference_bits);
    work_path_ = conference_file_name(conference, parts_.setup.work_dir, ".MSG");
    std::string origin_path = conference_file_name(conference, parts_.setup.work_dir, ".ORG");
    auto [it, first_time] = parts_.run.conferences.try_emplace(conference);
    ConferenceWork& state = it->second;
    BufferedFile::Naming naming = parts_.setup.work_naming();
    if (first_time && (parts_.setup.work_dir_emptied || !parts_.env.exists(work_path_))) {
        // No work file from before: everything of the conference will be
        // this run's, and stays in the packets until packing.
        state.own = true;
    } else if (!state.own) {
        if (!work_file_.open(work_path_, BufferedFile::create_read_write, kSequentialWindow,
                             naming))
            return fail(Failure::open, work_path_, errno);
        if (!origin_file_.open(origin_path, BufferedFile::create_read_write, kSequentialWindow,
                               naming))
            return fail(Failure::open, origin_path, errno);
        // A file left from before is read once: its count, and with the
        // duplicate check on its numbers, which are dupes from now on.
        if (first_time)
            state.count =
                count_messages(work_file_, parts_.setup.dupe_check ? &state.numbers : nullptr);
        work_file_.seek(work_file_.length());
        origin_file_.seek(origin_file_.length());
    }
    work_state_ = &state;
    // With the duplicate check on, the numbers already in the file are dupes;
    // without it only those of this stretch.
    dupes_ = parts_.setup.dupe_check ? &state.numbers : &stretch_numbers_;
    std::uint64_t indexed = 0;
    Status marks = load_marks(conference, packet_dir, indexed);
    // The messages this packet brings the conference, as its index counts
    // them, have their room at once. (Their numbers have not: the set holds
    // only those the rules take, and room for all would double many a set.)
    if (state.own)
        state.taken.reserve(std::size_t(indexed), keep);
    return marks;
}

Status Unpacker::take_message(BufferedFile& input, const std::string& packet_dir, int ordinal,
                              std::uint64_t offset, std::uint32_t mark_index, std::uint32_t keep) {
    int conference = header_.conference();
    if (conference != current_conference_) {
        current_conference_ = conference;
        parts_.progress.conference_begun(conference);
        if (Status opened = open_work_file(conference, packet_dir, keep); !opened.ok())
            return opened;
    }
    counts_.count_message();
    counts_.report(parts_.progress, header_, conference);
    // One hash look-up: a number already in the set is a duplicate.
    if (!dupes_->insert(NumberSet::key(header_.data() + MessageHeader::kNumber))) {
        counts_.count_duplicate();
        ++parts_.run.tally(conference).duplicates;
        return {};
    }
    if (mark_loaded_ && !header_.is_vote() && test_bit(mark_index, mark_set_))
        header_.set_mark_flag(1);
    ++work_state_->count;
    if (work_state_->own) {
        work_state_->taken.add({offset / kBlockSize, std::uint64_t(ordinal),
                                header_.mark_flag() == 1u, header_.personal()},
                               keep);
        return {};
    }
    return write_to_work_file(input, ordinal, offset);
}

Status Unpacker::write_to_work_file(BufferedFile& input, int ordinal, std::uint64_t offset) {
    std::uint64_t work_block = std::uint64_t(work_file_.tell()) / kBlockSize;
    // A packet that ends inside a message repeats the last block read until
    // the message has its block count.
    int blocks = header_.block_count();
    for (int i = 0; i < blocks; ++i) {
        work_file_.write(header_.data(), kBlockSize);
        if (i + 1 < blocks)
            input.read(header_.data(), kBlockSize);
    }
    auto origin = OriginRecord{std::uint32_t(ordinal), std::uint32_t(work_block), offset}.encode();
    origin_file_.write(origin.data(), origin.size());
    if (work_file_.write_failed())
        return fail(Failure::write, work_file_.path(), work_file_.error());
    if (origin_file_.write_failed())
        return fail(Failure::write, origin_file_.path(), origin_file_.error());
    return {};
}

std::uint16_t Unpacker::message_day() {
    const std::uint8_t* date = header_.data() + MessageHeader::kDate;
    if (!have_last_day_ || std::memcmp(date, last_date_.data(), last_date_.size()) != 0) {
        have_last_day_ = true;
        std::copy_n(date, last_date_.size(), last_date_.begin());
        last_day_ = day_number(header_.date(), parts_.setup.today);
    }
    return last_day_;
}

std::uint32_t& Unpacker::stretch_count(int conference) {
    if (!stretch_count_ || conference != stretch_conference_) {
        stretch_count_ = &stretch_counts_[conference];  // map nodes stay where they are
        stretch_conference_ = conference;
    }
    return *stretch_count_;
}

Status Unpacker::save_remainder(BufferedFile& input) {
    std::string path = parts_.run.crap_path.value_or(parts_.setup.work_dir + "CRAP.BAD");
    BufferedFile crap(parts_.env);
    // The first damaged packet of a run creates the file, later ones append.
    bool opened = parts_.run.crap_path ? crap.open(path, BufferedFile::create_read_write,
                                                   kSequentialWindow, parts_.setup.work_naming())
                                       : crap.open(path, BufferedFile::create_truncate,
                                                   kSequentialWindow, parts_.setup.work_naming());
    if (!opened)
        return fail(Failure::open, path, errno);
    parts_.run.crap_path = path;
    crap.seek(crap.length());
    crap.write(header_.data(), kBlockSize);
    while (input.read(header_.data(), kBlockSize) > 0)
        crap.write(header_.data(), kBlockSize);
    if (!crap.close())
        return fail(Failure::write, path, crap.error());
    return {};
}

Status Unpacker::list_mark_files(const std::string& marks_dir) {
    // The mark files, as the case-blind look-up would find them: the name
    // as spelled, else the first of its spellings. A directory that cannot
    // be listed is a failure: taken for one without marks, its read marks
    // would be lost.
    mark_files_.clear();
    if (!parts_.run.has_krd)
        return {};
    int error = 0;
    std::vector<std::string> names = parts_.env.find_names(marks_dir + "*.KRD", &error);
    if (error != 0)
        return listing_failure(marks_dir, error);
    for (std::string& found : names)
        mark_files_[dos::fold_case(found)].push_back(std::move(found));
    return {};
}

Status Unpacker::open_packet(const std::string& messages_path, int ordinal, BufferedFile*& input) {
    // Kept open for packing, which copies the messages taken from it.
    if (parts_.run.packets.size() <= std::size_t(ordinal))
        parts_.run.packets.resize(std::size_t(ordinal) + 1);
    parts_.run.packets[std::size_t(ordinal)] = std::make_unique<BufferedFile>(parts_.env);
    input = parts_.run.packets[std::size_t(ordinal)].get();
    if (!input->open(messages_path, BufferedFile::read_only, kPacketWindow))
        return Status::failure(Failure::open, "Unable to access file: " + messages_path,
                               messages_path, errno);
    return {};
}

std::uint32_t* Unpacker::refusal(const ConferenceEntry* entry, ConferenceTally& counts) {
    auto name = [&](std::size_t at) {
        return std::string_view(reinterpret_cast<const char*>(header_.data()) + at,
                                MessageHeader::kNameWidth);
    };
    // The first rule that refuses the message is its reason.
    if (!entry)
        return &counts.not_configured;
    if (entry->max_messages == 0)
        return &counts.maximum;
    if ((header_.status() & 0x80) != 0)
        return &counts.flagged;
    if (long(message_day()) + long(entry->max_age_days) < long(parts_.setup.today))
        return &counts.too_old;
    if (!names_.accept(header_.conference(), name(MessageHeader::kToName),
                       name(MessageHeader::kFromName)))
        return &counts.names;
    return nullptr;
}

std::string Unpacker::damage_at(const HeaderWalk& walk) {
    return "the message header at byte " + std::to_string(walk.offset()) +
           (walk.end() == HeaderWalk::End::no_number
                ? " has no message number, and more of the packet follows it"
                : " failed its check");
}

Status Unpacker::keep_remainder(const std::string& messages_path, BufferedFile& input,
                                std::uint64_t offset) {
    const std::uint64_t size = std::uint64_t(input.length());
    const std::uint64_t rest = size > offset ? size - offset : 0;
    if (rest > parts_.setup.max_damaged_bytes - crap_bytes_)
        return Status::failure(Failure::damaged,
                               "The damaged rest of " + messages_path + ", " +
                                   std::to_string(rest) + " bytes from byte " +
                                   std::to_string(offset) + ", is more than the " +
                                   std::to_string(parts_.setup.max_damaged_bytes - crap_bytes_) +
                                   " bytes a merge keeps of damaged messages",
                               messages_path);
    crap_bytes_ += rest;
    return save_remainder(input);
}

Status Unpacker::unpack_messages(const std::string& messages_path, const std::string& packet_dir) {
    int ordinal = next_ordinal_++;
    // The personal markers of this file, set as each header is read.
    std::optional<PersonalMarkers> personal;
    if (Status written = parts_.personal.take(messages_path, personal); !written.ok())
        return written;
    std::string marks_dir = dos::with_slash(packet_dir);
    if (Status listed = list_mark_files(marks_dir); !listed.ok())
        return listed;
    if (Status closed = close_work_file(); !closed.ok())
        return closed;
    current_conference_ = -1;
    stretch_counts_.clear();
    stretch_count_ = nullptr;
    BufferedFile* opened = nullptr;
    if (Status packet = open_packet(messages_path, ordinal, opened); !packet.ok())
        return packet;
    BufferedFile& input = *opened;
    parts_.progress.step_begun(ProgressStep::unpacking);
    MessageHeader block;
    if (input.read(block.data(), kBlockSize) == long(kBlockSize))
        parts_.run.first_block = block;
    const std::uint64_t size = std::uint64_t(input.length());
    damage_ = size < kBlockSize ? "its MESSAGES.DAT is shorter than the packet's first block" : "";
    HeaderWalk walk(input, HeaderWalk::Kind::packet);
    while (walk.next(header_)) {
        const std::uint64_t offset = std::uint64_t(walk.offset());
        if (personal)
            personal->apply(header_, (long long)offset);
        if (damage_.empty() && offset + std::uint64_t(walk.blocks()) * kBlockSize > size)
            damage_ = "the message at byte " + std::to_string(offset) +
                      " runs past the end of MESSAGES.DAT";
        fix_old_style_conference(header_.data());
        int conference = header_.conference();
        // The position of the message among the packet's indexed messages of
        // its conference, which is where its mark is in the mark file; a vote
        // has none.
        std::uint32_t mark_index = header_.is_vote() ? 0 : stretch_count(conference)++;
        const ConferenceEntry* entry = config_.entry(conference);
        ConferenceTally& counts = parts_.run.tally(conference);
        if (counts.read.size() <= std::size_t(ordinal))
            counts.read.resize(std::size_t(ordinal) + 1);
        ++counts.read[std::size_t(ordinal)];
        if (std::uint32_t* dropped = refusal(entry, counts)) {
            ++*dropped;
            continue;
        }
        header_.set_mark_flag(0);
        if (Status taken =
                take_message(input, marks_dir, ordinal, offset, mark_index, entry->max_messages);
            !taken.ok())
            return taken;
    }
    if (walk.damaged()) {
        damage_ = damage_at(walk);
        if (Status kept = keep_remainder(messages_path, input, std::uint64_t(walk.offset()));
            !kept.ok())
            return kept;
    }
    parts_.progress.step_done();
    Status closed = close_work_file();
    current_conference_ = -1;
    return closed;
}

}  // namespace weld
