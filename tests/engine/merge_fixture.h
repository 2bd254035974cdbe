// The merges the engine's tests run: packets from the packet writer merged
// into the first as a merge run does, and what came out of it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/extended_headers.h"
#include "engine/merge_engine.h"
#include "engine/packetgen/packetgen.h"
#include "services/startup.h"
#include "tests/engine/status_expect.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

namespace enginetest {

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;
using namespace weld;
namespace pg = weld::packetgen;

constexpr const char* kToday = "01-31-26";

inline std::uint16_t today() {
    return day_number(kToday, 0);
}

inline std::string days_ago(int n) {
    // Walks back from the 31st of January 2026; enough for the tests.
    static const char* dates[] = {"01-31-26", "01-30-26", "01-01-26", "12-31-25", "12-30-25"};
    switch (n) {
        case 0:
            return dates[0];
        case 1:
            return dates[1];
        case 30:
            return dates[2];
        case 31:
            return dates[3];
        default:
            return dates[4];
    }
}

inline pg::Message msg(int conference, const std::string& number, const std::string& text = "Hi") {
    pg::Message m;
    m.conference = conference;
    m.number = number;
    m.date = kToday;
    m.text = text;
    return m;
}

struct Output {
    Status status;  // the first step that failed, if any
    Bytes messages;
    std::map<std::string, Bytes> files;  // every file of the destination folder
    PackResult result;
    std::uint32_t run_total = 0, run_dupes = 0;
    std::map<int, ConferenceTally> tallies;

    // The header at a new offset.
    MessageHeader header_at(std::uint64_t offset) const {
        MessageHeader h;
        std::copy(messages.begin() + long(offset), messages.begin() + long(offset) + 128,
                  h.bytes.begin());
        return h;
    }
    std::vector<std::string> numbers() const {
        std::vector<std::string> v;
        for (const PackedMessage& m : result.messages) {
            std::string n = header_at(m.new_offset).message_number();
            while (!n.empty() && n.back() == ' ')
                n.pop_back();
            v.push_back(n);
        }
        return v;
    }
    bool has(const std::string& name) const { return files.count(name) != 0; }
};

// A merge of packets into the first one, with one configuration.
struct Merge {
    TempDir tmp;
    BbsConfig config = new_bbs_config("DEMO");
    NamesList names;
    bool dupe_check = true;
    bool work_dir_emptied = true;  // the work directory is a fresh one
    std::uint64_t max_damaged_bytes = MergeSetup().max_damaged_bytes;
    bool extended = false;  // HEADERS.DAT and VOTING.DAT rebuilt as a run does
    dos::Env* env = &testsupport::system_env();
    // The destination's index and mark files left for packing to write over,
    // as a merge run leaves them; otherwise deleted before packing.
    bool leave_for_packing = true;
    std::function<void()> before_pack;  // run once every packet is unpacked
    std::vector<pg::Packet> packets;

    Merge() { fit_to_conferences(config, 9); }
    void limit(int conference, int max_messages, int max_days = 30) {
        config.conferences[std::size_t(conference)] = {std::uint16_t(max_messages),
                                                       std::uint16_t(max_days)};
    }
    pg::Packet& packet() {
        packets.emplace_back();
        return packets.back();
    }
    std::string dir(std::size_t i) const {
        return tmp.file(i == 0 ? "OLD" : "NEW" + std::to_string(i));
    }
    void write_all() {
        for (std::size_t i = 0; i < packets.size(); ++i)
            pg::write_packet(packets[i], dir(i));
    }
    // Runs the engine over packets already written (possibly changed since).
    // A step that fails ends the run; unless `may_fail`, that fails the test.
    Output run_written(bool may_fail = false) {
        std::string work = tmp.file("WORK");
        std::filesystem::create_directories(work);
        MergeSetup setup{work, today(), dupe_check};
        setup.work_dir_emptied = work_dir_emptied;
        setup.max_damaged_bytes = max_damaged_bytes;
        MergeEngine engine(*env, silent_progress(), config, names, setup);
        ExtendedHeaders headers(*env);
        Output out;
        auto failed = [&](Status s) {
            if (!may_fail) {
                EXPECT_TRUE(s.ok()) << s.text();
            }
            out.status = std::move(s);
            return !out.status.ok();
        };
        for (std::size_t i = 0; i < packets.size(); ++i) {
            std::string d = dir(i) + "/";
            if (extended && failed(headers.add_packet(int(i), d)))
                return out;
            if (failed(engine.read_bbs_id(d)))
                return out;
            engine.set_has_krd(engine.has_krd() || MergeEngine::any_krd(*env, d));
            if (failed(engine.scan_personal(d, d + "MESSAGES.DAT")) ||
                failed(engine.unpack_messages(d + "MESSAGES.DAT", d)))
                return out;
            EXPECT_EQ(engine.last_ordinal(), int(i));
            if (i == 0)
                for (const char* pattern : {"*.NDX", "MESSAGES.DAT"})
                    for (const std::string& n : testsupport::system_env().find_names(d + pattern))
                        if (!leave_for_packing || std::string(pattern) == "MESSAGES.DAT")
                            testsupport::system_env().delete_file(d + n);
        }
        std::string dest = dir(0) + "/";
        if (leave_for_packing) {
            engine.leave_for_packing(dest, testsupport::system_env().find_names(dest + "*.KRD"));
        } else {
            // As a merge run deletes them: a read-only one stays.
            for (const std::string& n : testsupport::system_env().find_names(dest + "*.KRD"))
                if (testsupport::system_env().is_writable(dest + n))
                    testsupport::system_env().delete_file(dest + n);
        }
        if (before_pack)
            before_pack();
        if (extended)
            engine.set_report_placements(headers.any());
        if (failed(engine.pack_messages(dest, dest + "MESSAGES.DAT", out.result)))
            return out;
        if (extended) {
            std::vector<MessageOrigin> placements;
            for (const PackedMessage& m : out.result.messages)
                if (m.origin >= 0)
                    placements.push_back(
                        {m.origin, std::uint32_t(m.origin_offset), std::uint32_t(m.new_offset)});
            if (failed(headers.write(dest, placements)))
                return out;
        }
        out.run_total = engine.run_total();
        out.run_dupes = engine.run_dupes();
        out.tallies = engine.tallies();
        out.messages = read_bytes(dest + "MESSAGES.DAT");
        for (const std::string& n : testsupport::system_env().find_names(dest + "*.*"))
            out.files[n] = read_bytes(dest + n);
        EXPECT_TRUE(testsupport::system_env().find_names(work + "/*.*").empty())
            << "work files left behind";
        return out;
    }
    Output run(bool may_fail = false) {
        write_all();
        return run_written(may_fail);
    }
};

// Every index record points at a header of its conference, in file order.
inline void expect_indexes_sound(const Output& out) {
    for (const auto& [name, bytes] : out.files) {
        if (name.size() < 4 || name.substr(name.size() - 4) != ".NDX" || name == "PERSONAL.NDX")
            continue;
        int conference = std::stoi(name);
        std::uint64_t last = 0;
        for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5) {
            std::uint64_t offset = (msbin_to_long(&bytes[i]) - 1) * 128;
            ASSERT_LT(offset + 128, out.messages.size() + 1) << name;
            ASSERT_GT(offset, last) << name;
            last = offset;
            MessageHeader h = out.header_at(offset);
            EXPECT_TRUE(header_valid(h.data())) << name;
            EXPECT_EQ(h.conference(), conference) << name;
            EXPECT_EQ(bytes[i + 4], conference & 0xFF);
        }
    }
}

// FNV-1a over everything a merge leaves behind: every file of the
// destination folder by name, the placements and the session counters.
struct OutputDigest {
    std::uint64_t h = 1469598103934665603ULL;
    void add(const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            h ^= static_cast<const std::uint8_t*>(p)[i];
            h *= 1099511628211ULL;
        }
    }
    void add(std::uint64_t v) { add(&v, sizeof v); }
    void add(const std::string& s) {
        add(s.size());
        add(s.data(), s.size());
    }
};

inline std::uint64_t digest(const Output& out) {
    OutputDigest d;
    for (const auto& [name, bytes] : out.files) {
        d.add(name);
        d.add(bytes.size());
        d.add(bytes.data(), bytes.size());
    }
    for (const PackedMessage& m : out.result.messages) {
        d.add(std::uint64_t(std::int64_t(m.origin)));
        d.add(m.origin_offset);
        d.add(m.new_offset);
    }
    d.add(out.run_total);
    d.add(out.run_dupes);
    return d.h;
}

}  // namespace enginetest
