// Packing: the work files become the new MESSAGES.DAT with its index and
// mark files, each conference keeping at most its last max_messages messages.
#include <cerrno>
#include <cstdio>

#include "engine/merge_engine.h"
#include "formats/bytes.h"
#include "services/dos/dos.h"
#include "services/windows.h"

namespace weld {

namespace {

constexpr std::size_t kOriginSize = 16;

[[noreturn]] void fatal_with_system_error(const std::string& path) {
    fatal_file_error(path, errno);
}

void write_mark_file(const std::string& path, const std::vector<std::uint8_t>& set) {
    BufferedFile marks;
    // An existing mark file is overwritten from its start, not shortened.
    if (!marks.open(path, BufferedFile::create_read_write, 2048))
        fatal_with_system_error(path);
    marks.write(set.data(), set.size());
    if (!marks.close())
        fatal_file_error(path, marks.error());
}

}  // namespace

void MergeEngine::pack_conference(int conference, const std::string& dest_dir, BufferedFile& out,
                                  BufferedFile& personal, std::uint64_t& out_pos,
                                  PackResult& result) {
    std::string work_path = conference_file_name(conference, setup_.work_dir, ".MSG");
    std::string origin_path = conference_file_name(conference, setup_.work_dir, ".ORG");
    if (!work_file_.open(work_path, BufferedFile::read_only, 4096))
        return;
    std::uint32_t count = count_messages(work_file_, false);
    work_file_.close();
    std::uint32_t mark_index = 0;
    conference_total_ = conference_dupes_ = 0;
    if (!work_file_.open(work_path, BufferedFile::read_only, 4096))
        fatal_with_system_error(work_path);
    bool have_origins = origin_file_.open(origin_path, BufferedFile::read_only, 4096);
    std::uint8_t origin[kOriginSize] = {};
    auto next_origin = [&](PackedMessage& m) {
        if (have_origins && origin_file_.read(origin, sizeof origin) == long(sizeof origin)) {
            m.origin = int(get_le32(origin));
            m.origin_offset = get_le32(origin + 8) | std::uint64_t(get_le32(origin + 12)) << 32;
        } else {
            m.origin = -1;
            m.origin_offset = 0;
        }
    };

    std::uint32_t keep = config_.conferences[std::size_t(conference)].max_messages;
    PackedMessage placed;
    ConferenceTally& counts = tally(conference);
    for (std::uint32_t i = 0; count > keep && i < count - keep; ++i) {
        if (work_file_.read(header_.data(), kBlockSize) <= 0)
            break;
        skip_message_text(work_file_);
        next_origin(placed);
        ++counts.maximum;
    }
    std::string index_path = conference_file_name(conference, dest_dir, ".NDX");
    BufferedFile index;
    if (!index.open(index_path, BufferedFile::create_truncate, 4096))
        fatal_with_system_error(index_path);
    if (has_krd_)
        mark_set_.assign(mark_set_size(keep), 0);

    for (;;) {
        if (work_file_.read(header_.data(), kBlockSize) <= 0)
            break;
        next_origin(placed);
        std::string number = header_.message_number();
        ++conference_total_;
        ++run_total_;
        show_progress("Packing ", header_.conference(), number, 10, 11);
        // One hash look-up: a number already in the set is a duplicate.
        if (!dupes_.insert(number).second) {
            ++run_dupes_;
            ++conference_dupes_;
            ++counts.duplicates;
            skip_message_text(work_file_);
            continue;
        }
        auto entry = index_entry_for(out_pos, conference).encode();
        // A vote is written with the messages but listed nowhere: readers
        // show only what the indexes list.
        const bool indexed = !header_.is_vote();
        if (indexed) {
            index.write(entry.data(), entry.size());
            if (has_krd_ && header_.mark_flag() == 1) {
                // Only a marked personal message keeps its mark in the header.
                if (!header_.personal())
                    header_.set_mark_flag(0);
                set_bit(mark_index, mark_set_);
            }
            ++mark_index;
        }
        if (header_.personal()) {
            header_.set_active_flag(header_.active_flag() & ~MessageHeader::kPersonalBit);
            if (indexed)
                personal.write(entry.data(), entry.size());
        }
        placed.new_offset = out_pos;
        result.messages.push_back(placed);
        ++counts.kept;
        int blocks = header_.block_count();
        for (int b = 0; b < blocks; ++b) {
            out.write(header_.data(), kBlockSize);
            if (b + 1 < blocks)
                work_file_.read(header_.data(), kBlockSize);
        }
        out_pos = std::uint64_t(out.tell());
        if (out.write_failed())
            fatal_file_error(out.path(), out.error());
        if (work_file_.eof())
            break;
    }
    work_file_.close();
    dos::delete_file(work_path);
    if (have_origins)
        origin_file_.close();
    dos::delete_file(origin_path);
    if (!index.close())
        fatal_file_error(index_path, index.error());
    if (has_krd_) {
        write_mark_file(conference_file_name(conference, dest_dir, ".KRD"), mark_set_);
        mark_set_.clear();
    }
    dupes_.clear();
}

void MergeEngine::write_personal_marks(const std::string& personal_path, BufferedFile& out) {
    std::uint64_t records = std::uint64_t(dos::file_size(personal_path).value_or(0)) / 5;
    std::vector<std::uint8_t> set(mark_set_size(records), 0);
    std::uint32_t mark_index = 0;
    BufferedFile personal;
    if (personal.open(personal_path, BufferedFile::read_only, 2048)) {
        std::uint8_t entry[IndexEntry::kSize];
        while (personal.read(entry, sizeof entry) == long(sizeof entry)) {
            out.seek(index_record_offset(entry, false));
            if (out.read(header_.data(), kBlockSize) == long(kBlockSize) &&
                header_.mark_flag() == 1)
                set_bit(mark_index, set);
            ++mark_index;
        }
        personal.close();
    }
    std::string mark_path = personal_path;
    mark_path.replace(mark_path.size() - 4, 4, ".KRD");
    write_mark_file(mark_path, set);
}

PackResult MergeEngine::pack_messages(const std::string& dest_dir,
                                      const std::string& dest_messages) {
    std::string dir = dest_dir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    run_total_ = run_dupes_ = 0;
    close_work_file();
    for (const std::string& name : dos::find_all(dir + "*.NDX"))
        dos::delete_file(dir + name);
    std::string personal_path = dir + "PERSONAL.NDX";
    BufferedFile personal;
    if (!personal.open(personal_path, BufferedFile::create_truncate, 4096))
        fatal_file_error(personal_path, errno);
    open_status_window("[ Packing Messages ]");
    // The new MESSAGES.DAT replaces whatever was there, to its last byte.
    BufferedFile out;
    if (!out.open(dest_messages, BufferedFile::create_truncate, 4096))
        fatal_file_error(dest_messages, errno);
    out.write(first_block_.data(), kBlockSize);
    std::uint64_t out_pos = kBlockSize;
    PackResult result;
    for (int c = 0; c < int(config_.conference_count); ++c) {
        if (!test_bit(std::uint32_t(c), config_.conference_bits) ||
            config_.conferences[std::size_t(c)].max_messages == 0)
            continue;
        pack_conference(c, dir, out, personal, out_pos, result);
    }
    close_status_window();
    if (!personal.close())
        fatal_file_error(personal_path, personal.error());
    if (has_krd_)
        write_personal_marks(personal_path, out);
    if (crap_path_) {
        out.seek((long long)out_pos);
        BufferedFile crap;
        if (crap.open(*crap_path_, BufferedFile::read_only, 4096)) {
            while (crap.read(header_.data(), kBlockSize) > 0)
                out.write(header_.data(), kBlockSize);
            crap.close();
        }
        dos::delete_file(*crap_path_);
        crap_path_.reset();
        crap_created_ = false;
    }
    if (!out.close())
        fatal_file_error(dest_messages, out.error());
    return result;
}

}  // namespace weld
