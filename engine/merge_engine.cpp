#include "engine/merge_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/bytes.h"
#include "services/dos/dos.h"
#include "services/files.h"
#include "services/startup.h"
#include "services/windows.h"

namespace weld {

namespace {

constexpr std::size_t kOriginSize = 16;  // ordinal (4), spare (4), offset (8)

}  // namespace

void report_system_error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", text.c_str(), std::strerror(errno));
}

MergeEngine::MergeEngine(BbsConfig& config, const NamesList& names, MergeSetup setup)
    : config_(config), names_(names), setup_(std::move(setup)) {
    setup_.work_dir = with_slash(setup_.work_dir);
    config_.conference_bits.assign(config_.conference_count / 8 + 1, 0);
}

MergeEngine::~MergeEngine() {
    work_file_.close();
    origin_file_.close();
}

bool MergeEngine::any_krd(const std::string& dir) {
    return dos::find_first_file(with_slash(dir) + "*.KRD");
}

namespace {

void append_number(std::string& s, long long v) {
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    unsigned long long u = negative ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative)
        s += '-';
    while (n)
        s += digits[--n];
}

}  // namespace

void MergeEngine::show_progress(const char* label, int conference, const std::string& number,
                                int padding, int session_padding) {
    std::string& line = progress_line_;
    line.assign(label);
    line += "Conference: ";
    append_number(line, conference);
    line += ",  Message: ";
    line += number;
    line += ",  Total: ";
    append_number(line, int(conference_total_));
    line += "  Dupes: ";
    append_number(line, int(conference_dupes_));
    line.append(std::size_t(padding), ' ');
    status_text(line);
    line.assign("This merge session:  Total: ");
    append_number(line, int(run_total_));
    line += "  Dupes: ";
    append_number(line, int(run_dupes_));
    line.append(std::size_t(session_padding), ' ');
    status_text2(line);
}

void MergeEngine::skip_message_text(BufferedFile& file) {
    for (int i = 1; i < header_.block_count(); ++i)
        file.read(scratch_.data(), kBlockSize);
}

std::uint32_t MergeEngine::count_messages(BufferedFile& file, bool add_dupes) {
    file.seek(0);
    std::uint32_t count = 0;
    for (;;) {
        if (file.read(scratch_.data(), kBlockSize) <= 0)
            return count;
        if (add_dupes)
            dupes_.insert(scratch_.message_number());
        ++count;
        int blocks = scratch_.block_count();
        for (int i = 1; i < blocks; ++i)
            file.read(scratch_.data(), kBlockSize);
        if (file.eof())
            return count;
    }
}

void MergeEngine::close_work_file() {
    mark_set_.clear();
    mark_loaded_ = false;
    dupes_.clear();
    if (work_file_.is_open() && !work_file_.close())
        fatal_file_error(work_file_.path(), work_file_.error());
    if (origin_file_.is_open() && !origin_file_.close())
        fatal_file_error(origin_file_.path(), origin_file_.error());
}

void MergeEngine::load_marks(int conference, const std::string& packet_dir) {
    mark_set_.clear();
    mark_loaded_ = false;
    if (!has_krd_)
        return;
    BufferedFile marks;
    if (!marks.open(conference_file_name(conference, packet_dir, ".KRD"), BufferedFile::read_only,
                    2048))
        return;
    auto index_size = dos::file_size(conference_file_name(conference, packet_dir, ".NDX"));
    if (index_size) {
        // Zero-filled first: a short mark file leaves the missing marks clear.
        mark_set_.assign(mark_set_size(std::uint64_t(*index_size) / IndexEntry::kSize), 0);
        marks.read_some(mark_set_.data(), mark_set_.size());
        mark_loaded_ = true;
    }
    marks.close();
}

void MergeEngine::open_work_file(int conference, const std::string& packet_dir) {
    close_work_file();
    conference_total_ = conference_dupes_ = 0;
    set_bit(std::uint32_t(conference), config_.conference_bits);
    work_path_ = conference_file_name(conference, setup_.work_dir, ".MSG");
    std::string origin_path = conference_file_name(conference, setup_.work_dir, ".ORG");
    bool existed = dos::exists(work_path_);
    if (!work_file_.open(work_path_, BufferedFile::create_read_write, 4096))
        fatal_file_error(work_path_, errno);
    if (!origin_file_.open(origin_path, BufferedFile::create_read_write, 4096))
        fatal_file_error(origin_path, errno);
    if (existed) {
        // With the duplicate check on, the numbers already there are dupes.
        if (setup_.dupe_check)
            count_messages(work_file_, true);
        work_file_.seek(dos::file_size(work_path_).value_or(0));
        origin_file_.seek(dos::file_size(origin_path).value_or(0));
    }
    load_marks(conference, packet_dir);
}

void MergeEngine::take_message(BufferedFile& input, const std::string& packet_dir, int ordinal,
                               std::uint64_t offset, std::uint32_t mark_index) {
    std::string number = header_.message_number();
    int conference = header_.conference();
    if (conference != current_conference_) {
        current_conference_ = conference;
        open_work_file(conference, packet_dir);
    }
    ++conference_total_;
    ++run_total_;
    show_progress("", conference, number, 6, 0);
    // One hash look-up: a number already in the set is a duplicate.
    if (!dupes_.insert(number).second) {
        ++run_dupes_;
        ++conference_dupes_;
        ++tally(conference).duplicates;
        skip_message_text(input);
        return;
    }
    if (mark_loaded_ && !header_.is_vote() && test_bit(mark_index, mark_set_))
        header_.set_mark_flag(1);
    // A packet that ends inside a message repeats the last block read until
    // the message has its block count.
    int blocks = header_.block_count();
    for (int i = 0; i < blocks; ++i) {
        work_file_.write(header_.data(), kBlockSize);
        if (i + 1 < blocks)
            input.read(header_.data(), kBlockSize);
    }
    std::uint8_t origin[kOriginSize] = {};
    put_le32(origin, std::uint32_t(ordinal));
    put_le32(origin + 8, std::uint32_t(offset));
    put_le32(origin + 12, std::uint32_t(offset >> 32));
    origin_file_.write(origin, sizeof origin);
    if (work_file_.write_failed())
        fatal_file_error(work_file_.path(), work_file_.error());
    if (origin_file_.write_failed())
        fatal_file_error(origin_file_.path(), origin_file_.error());
}

ConferenceTally& MergeEngine::tally(int conference) {
    if (!tally_ || conference != tally_conference_) {
        tally_ = &tallies_[conference];  // map nodes stay where they are
        tally_conference_ = conference;
    }
    return *tally_;
}

void MergeEngine::save_remainder(BufferedFile& input) {
    std::string path = crap_path_.value_or(setup_.work_dir + "CRAP.BAD");
    BufferedFile crap;
    // The first damaged packet of a run creates the file, later ones append.
    bool opened = crap_created_ ? crap.open(path, BufferedFile::create_read_write, 4096)
                                : crap.open(path, BufferedFile::create_truncate, 4096);
    if (!opened) {
        if (!crap_created_)
            crap_path_.reset();
        return;
    }
    crap_path_ = path;
    crap_created_ = true;
    crap.seek(dos::file_size(path).value_or(0));
    crap.write(header_.data(), kBlockSize);
    while (input.read(header_.data(), kBlockSize) > 0)
        crap.write(header_.data(), kBlockSize);
    if (!crap.close())
        fatal_file_error(path, crap.error());
}

int MergeEngine::unpack_messages(const std::string& messages_path, const std::string& packet_dir) {
    int ordinal = next_ordinal_++;
    std::string marks_dir = with_slash(packet_dir);
    close_work_file();
    current_conference_ = -1;
    stretch_counts_.clear();
    BufferedFile input;
    if (!input.open(messages_path, BufferedFile::read_only, 4096))
        fatal_file_error(messages_path);
    open_status_window("[ Unpacking Messages ]");
    MessageHeader block;
    if (input.read(block.data(), kBlockSize) == long(kBlockSize))
        first_block_ = block;
    const std::uint64_t size = std::uint64_t(dos::file_size(messages_path).value_or(0));
    damage_ = size < kBlockSize ? "its MESSAGES.DAT is shorter than the packet's first block" : "";
    bool damaged = false;
    for (;;) {
        std::uint64_t offset = std::uint64_t(input.tell());
        if (input.read(header_.data(), kBlockSize) <= 0)
            break;
        if (!header_valid(header_.data())) {
            damage_ = "the message header at byte " + std::to_string(offset) + " failed its check";
            damaged = true;
            break;
        }
        if (header_.number_empty())
            break;
        if (damage_.empty() && offset + std::uint64_t(header_.block_count()) * kBlockSize > size)
            damage_ = "the message at byte " + std::to_string(offset) +
                      " runs past the end of MESSAGES.DAT";
        fix_old_style_conference(header_.data());
        int conference = header_.conference();
        // The position of the message among the packet's indexed messages of
        // its conference, which is where its mark is in the mark file; a vote
        // has none.
        std::uint32_t mark_index = header_.is_vote() ? 0 : stretch_counts_[conference]++;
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
        else if (long(day_number(header_.date(), setup_.today)) + long(entry->max_age_days) <
                 long(setup_.today))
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
            skip_message_text(input);
            continue;
        }
        header_.set_mark_flag(0);
        take_message(input, marks_dir, ordinal, offset, mark_index);
    }
    if (damaged)
        save_remainder(input);
    close_status_window();
    input.close();
    close_work_file();
    current_conference_ = -1;
    return ordinal;
}

}  // namespace weld
