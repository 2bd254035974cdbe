#include "engine/merge_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/names.h"
#include "engine/header_walk.h"
#include "formats/bytes.h"
#include "services/dates.h"

namespace weld {

void report_system_error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", text.c_str(), std::strerror(errno));
}

MergeEngine::MergeEngine(dos::Env& env, Progress& progress, BbsConfig& config,
                         const NamesList& names, MergeSetup setup)
    : env_(env), progress_(progress), config_(config), names_(names), setup_(std::move(setup)) {
    setup_.work_dir = dos::with_slash(setup_.work_dir);
    config_.conference_bits.assign(config_.conference_count / 8 + 1, 0);
}

MergeEngine::~MergeEngine() {
    work_file_.close();
    origin_file_.close();
}

bool MergeEngine::any_krd(dos::Env& env, const std::string& dir) {
    return env.any_file(dos::with_slash(dir) + "*.KRD");
}

void MergeEngine::report_message(int conference) {
    MessageCounts counts;
    counts.conference = conference;
    std::copy_n(header_.data() + MessageHeader::kNumber, counts.number.size(),
                counts.number.begin());
    counts.conference_total = conference_total_;
    counts.conference_dupes = conference_dupes_;
    counts.run_total = run_total_;
    counts.run_dupes = run_dupes_;
    progress_.message_taken(counts);
}

Status MergeEngine::fail(Failure kind, const std::string& path, int err) {
    progress_.step_stopped();
    return file_error(kind, path, err);
}

void MergeEngine::skip_message_text(BufferedFile& file) {
    for (int i = 1; i < header_.block_count(); ++i)
        file.read(scratch_.data(), kBlockSize);
}

std::uint32_t MergeEngine::count_messages(BufferedFile& file, NumberSet* numbers) {
    std::uint32_t count = 0;
    HeaderWalk walk(file, HeaderWalk::Kind::work_file);
    while (walk.next(scratch_)) {
        if (numbers)
            numbers->insert(NumberSet::key(scratch_.data() + MessageHeader::kNumber));
        ++count;
    }
    return count;
}

Status MergeEngine::close_work_file() {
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

Status MergeEngine::load_marks(int conference, const std::string& packet_dir) {
    mark_set_.clear();
    mark_loaded_ = false;
    if (!has_krd_)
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
    int marks = env_.open_own(path);
    if (marks < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == EMLINK || errno == EINVAL)
            return {};
        return fail(Failure::open, path, errno);
    }
    auto index_size = env_.file_size(conference_file_name(conference, packet_dir, ".NDX"));
    if (index_size) {
        // Zero-filled first: a short mark file leaves the missing marks clear.
        mark_set_.assign(mark_set_size(std::uint64_t(*index_size) / IndexEntry::kSize), 0);
        if (env_.read_file(marks, mark_set_.data(), mark_set_.size()) < 0) {
            const int err = errno;
            env_.close_file(marks);
            return fail(Failure::read, path, err);
        }
        mark_loaded_ = true;
    }
    env_.close_file(marks);
    return {};
}

Status MergeEngine::open_work_file(int conference, const std::string& packet_dir) {
    if (Status closed = close_work_file(); !closed.ok())
        return closed;
    conference_total_ = conference_dupes_ = 0;
    set_bit(std::uint32_t(conference), config_.conference_bits);
    work_path_ = conference_file_name(conference, setup_.work_dir, ".MSG");
    std::string origin_path = conference_file_name(conference, setup_.work_dir, ".ORG");
    auto [it, first_time] = work_files_.try_emplace(conference);
    WorkFileState& state = it->second;
    BufferedFile::Naming naming = work_naming();
    if (first_time && (setup_.work_dir_emptied || !env_.exists(work_path_))) {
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
            state.count = count_messages(work_file_, setup_.dupe_check ? &state.numbers : nullptr);
        work_file_.seek(work_file_.length());
        origin_file_.seek(origin_file_.length());
    }
    work_state_ = &state;
    // With the duplicate check on, the numbers already in the file are dupes;
    // without it only those of this stretch.
    dupes_ = setup_.dupe_check ? &state.numbers : &stretch_numbers_;
    return load_marks(conference, packet_dir);
}

Status MergeEngine::take_message(BufferedFile& input, const std::string& packet_dir, int ordinal,
                                 std::uint64_t offset, std::uint32_t mark_index) {
    int conference = header_.conference();
    if (conference != current_conference_) {
        current_conference_ = conference;
        progress_.conference_begun(conference);
        if (Status opened = open_work_file(conference, packet_dir); !opened.ok())
            return opened;
    }
    ++conference_total_;
    ++run_total_;
    report_message(conference);
    // One hash look-up: a number already in the set is a duplicate.
    if (!dupes_->insert(NumberSet::key(header_.data() + MessageHeader::kNumber))) {
        ++run_dupes_;
        ++conference_dupes_;
        ++tally(conference).duplicates;
        return {};
    }
    if (mark_loaded_ && !header_.is_vote() && test_bit(mark_index, mark_set_))
        header_.set_mark_flag(1);
    if (work_state_->own) {
        work_state_->taken.push_back({offset / kBlockSize, std::uint64_t(ordinal),
                                      header_.mark_flag() == 1u, header_.personal()});
        ++work_state_->count;
        return {};
    }
    std::uint64_t work_block = std::uint64_t(work_file_.tell()) / kBlockSize;
    // A packet that ends inside a message repeats the last block read until
    // the message has its block count.
    int blocks = header_.block_count();
    for (int i = 0; i < blocks; ++i) {
        work_file_.write(header_.data(), kBlockSize);
        if (i + 1 < blocks)
            input.read(header_.data(), kBlockSize);
    }
    ++work_state_->count;
    auto origin = OriginRecord{std::uint32_t(ordinal), std::uint32_t(work_block), offset}.encode();
    origin_file_.write(origin.data(), origin.size());
    if (work_file_.write_failed())
        return fail(Failure::write, work_file_.path(), work_file_.error());
    if (origin_file_.write_failed())
        return fail(Failure::write, origin_file_.path(), origin_file_.error());
    return {};
}

std::uint16_t MergeEngine::message_day() {
    const std::uint8_t* date = header_.data() + MessageHeader::kDate;
    if (!have_last_day_ || !std::equal(date, date + last_date_.size(), last_date_.begin())) {
        have_last_day_ = true;
        std::copy_n(date, last_date_.size(), last_date_.begin());
        last_day_ = day_number(header_.date(), setup_.today);
    }
    return last_day_;
}

std::uint32_t& MergeEngine::stretch_count(int conference) {
    if (!stretch_count_ || conference != stretch_conference_) {
        stretch_count_ = &stretch_counts_[conference];  // map nodes stay where they are
        stretch_conference_ = conference;
    }
    return *stretch_count_;
}

ConferenceTally& MergeEngine::tally(int conference) {
    if (!tally_ || conference != tally_conference_) {
        tally_ = &tallies_[conference];  // map nodes stay where they are
        tally_conference_ = conference;
    }
    return *tally_;
}

Status MergeEngine::save_remainder(BufferedFile& input) {
    std::string path = crap_path_.value_or(setup_.work_dir + "CRAP.BAD");
    BufferedFile crap(env_);
    // The first damaged packet of a run creates the file, later ones append.
    bool opened =
        crap_created_
            ? crap.open(path, BufferedFile::create_read_write, kSequentialWindow, work_naming())
            : crap.open(path, BufferedFile::create_truncate, kSequentialWindow, work_naming());
    if (!opened)
        return fail(Failure::open, path, errno);
    crap_path_ = path;
    crap_created_ = true;
    crap.seek(crap.length());
    crap.write(header_.data(), kBlockSize);
    while (input.read(header_.data(), kBlockSize) > 0)
        crap.write(header_.data(), kBlockSize);
    if (!crap.close())
        return fail(Failure::write, path, crap.error());
    return {};
}

Status MergeEngine::unpack_messages(const std::string& messages_path,
                                    const std::string& packet_dir) {
    int ordinal = next_ordinal_++;
    // The personal markers of this file, set as each header is read.
    std::optional<PersonalMarkers> personal;
    if (Status written = personal_.take(messages_path, personal); !written.ok())
        return written;
    std::string marks_dir = dos::with_slash(packet_dir);
    // The mark files, as the case-blind look-up would find them: the name
    // as spelled, else the first of its spellings.
    mark_files_.clear();
    if (has_krd_) {
        for (std::string& found : env_.find_names(marks_dir + "*.KRD"))
            mark_files_[dos::fold_case(found)].push_back(std::move(found));
    }
    if (Status closed = close_work_file(); !closed.ok())
        return closed;
    current_conference_ = -1;
    stretch_counts_.clear();
    stretch_count_ = nullptr;
    // Kept open for packing, which copies the messages taken from it.
    if (packets_.size() <= std::size_t(ordinal))
        packets_.resize(std::size_t(ordinal) + 1);
    packets_[std::size_t(ordinal)] = std::make_unique<BufferedFile>(env_);
    BufferedFile& input = *packets_[std::size_t(ordinal)];
    if (!input.open(messages_path, BufferedFile::read_only, kSequentialWindow))
        return Status::failure(Failure::open, "Unable to access file: " + messages_path,
                               messages_path, errno);
    progress_.step_begun(ProgressStep::unpacking);
    MessageHeader block;
    if (input.read(block.data(), kBlockSize) == long(kBlockSize))
        first_block_ = block;
    const std::uint64_t size = std::uint64_t(input.length());
    damage_ = size < kBlockSize ? "its MESSAGES.DAT is shorter than the packet's first block" : "";
    bool damaged = false;
    HeaderWalk walk(input, HeaderWalk::Kind::packet);
    for (;;) {
        if (!walk.next(header_)) {
            if (walk.damaged()) {
                damage_ = "the message header at byte " + std::to_string(walk.offset()) +
                          (walk.end() == HeaderWalk::End::no_number
                               ? " has no message number, and more of the packet follows it"
                               : " failed its check");
                damaged = true;
            }
            break;
        }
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
        ConferenceTally& counts = tally(conference);
        if (counts.read.size() <= std::size_t(ordinal))
            counts.read.resize(std::size_t(ordinal) + 1);
        ++counts.read[std::size_t(ordinal)];
        // The first rule that refuses the message is its reason.
        std::uint32_t* dropped = nullptr;
        if (!entry)
            dropped = &counts.not_configured;
        else if (entry->max_messages == 0)
            dropped = &counts.maximum;
        else if ((header_.status() & 0x80) != 0)
            dropped = &counts.flagged;
        else if (long(message_day()) + long(entry->max_age_days) < long(setup_.today))
            dropped = &counts.too_old;
        else if (!names_accept(names_, conference,
                               std::string_view(reinterpret_cast<const char*>(header_.data()) +
                                                    MessageHeader::kToName,
                                                MessageHeader::kNameWidth),
                               std::string_view(reinterpret_cast<const char*>(header_.data()) +
                                                    MessageHeader::kFromName,
                                                MessageHeader::kNameWidth)))
            dropped = &counts.names;
        if (dropped) {
            ++*dropped;
            continue;
        }
        header_.set_mark_flag(0);
        if (Status taken = take_message(input, marks_dir, ordinal, offset, mark_index); !taken.ok())
            return taken;
    }
    if (damaged) {
        const std::uint64_t offset = std::uint64_t(walk.offset());
        const std::uint64_t rest = size > offset ? size - offset : 0;
        if (rest > setup_.max_damaged_bytes - crap_bytes_)
            return Status::failure(Failure::damaged,
                                   "The damaged rest of " + messages_path + ", " +
                                       std::to_string(rest) + " bytes from byte " +
                                       std::to_string(offset) + ", is more than the " +
                                       std::to_string(setup_.max_damaged_bytes - crap_bytes_) +
                                       " bytes a merge keeps of damaged messages",
                                   messages_path);
        crap_bytes_ += rest;
        if (Status saved = save_remainder(input); !saved.ok())
            return saved;
    }
    progress_.step_done();
    Status closed = close_work_file();
    current_conference_ = -1;
    return closed;
}

}  // namespace weld
