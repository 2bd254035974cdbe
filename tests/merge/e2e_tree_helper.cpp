/*
 * Builds a temporary folder tree, fills it with zipped packets, runs the real weldpack in it
 * through a shell and reads the result back for comparison. A test constructs the tree first, adds
 * a configuration and packets, and then calls run_agenda, which works on what the earlier calls
 * left on disk. For the check, expected_merge works out from the two input packets what
 * keys_by_conference should find in the merged one, both as the same map of MessageKey lists. The
 * MultiMail checks give way when that reader is not installed.
 */
#include "tests/merge/e2e_tree_helper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/extended_headers.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "tests/support/extended_check.h"
#include "tests/support/multimail.h"
#include "tests/support/system_env.h"

namespace fs = std::filesystem;
using testsupport::shell_quote;

namespace e2e {

MergeTree::MergeTree() {
    for (auto d : {"DEST", "SOURCE", "WORK", "CFG"})
        fs::create_directories(t_.file(d));
    weld::CtlRecord ctl;
    weld::set_control_defaults(ctl, t_.path());
    weld::default_option_bytes(ctl, true);
    const auto& b = ctl.bytes();
    testsupport::write_bytes(t_.file("WELDPACK.CTL"), testsupport::Bytes(b.begin(), b.end()));
}

void MergeTree::write_config(const std::string& bbs_id, int last, std::uint16_t max_messages,
                             std::uint16_t max_age_days, const std::string& name) {
    weld::BbsConfig c = weld::new_bbs_config(bbs_id);
    // Sizing comes before the limits because the loop reaches just the entries that exist: with
    // last 2 it sets conferences 0, 1 and 2.
    weld::fit_to_conferences(c, last);
    for (auto& e : c.conferences)
        e = {max_messages, max_age_days};
    // A failed assertion leaves this function but not the test that called it, as in the other
    // void helpers here.
    ASSERT_TRUE(weld::store_bbs_config(testsupport::system_env(), t_.file("CFG/" + name), c));
}

std::string MergeTree::scratch() {
    // Counting up before naming makes the first folder scratch1 and gives no two calls on one tree
    // the same folder, so the files of one packet cannot end up in the zip of another.
    std::string dir = t_.file("scratch" + std::to_string(++scratch_));
    fs::create_directories(dir);
    return dir;
}

void MergeTree::make_packet(const weld::packetgen::Packet& p, const std::string& target) {
    std::string dir = scratch();
    weld::packetgen::write_packet(p, dir);
    zip_dir(dir, target);
}

void MergeTree::zip_dir(const std::string& dir, const std::string& target) const {
    // The quotes keep the shell from expanding the pattern, so weldzip gets it as written; they
    // also hold paths with blanks together.
    ASSERT_EQ(testsupport::run_command(shell_quote(testsupport::bin_dir() + "/weldzip") + " -a " +
                                       shell_quote(target) + " " + shell_quote(dir + "/*.*")),
              0)
        << "weldzip " << target;
}

bool MergeTree::corpus_packet(const std::string& corpus_name, const std::string& target) {
    auto copy = testsupport::copy_from_corpus(corpus_name, scratch());
    if (!copy)
        return false;
    if (fs::is_directory(*copy))
        zip_dir(*copy, target);
    else
        fs::copy_file(*copy, target, fs::copy_options::overwrite_existing);
    return true;
}

std::string MergeTree::path_with_programs() {
    const char* path = std::getenv("PATH");
    return testsupport::bin_dir() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::pair<std::string, std::string>> MergeTree::env() const {
    return {{"PATH", path_with_programs()}, {"WELDDIR", testsupport::bin_dir()}};
}

int MergeTree::run_agenda(const std::vector<std::string>& lines, std::string* output) const {
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    testsupport::write_text(t_.file("AGENDA.TXT"), text);
    // The cd comes first because AGENDA.TXT is named relative to the tree, and && keeps weldpack
    // from starting elsewhere if it fails. The env command sets the variables for that one process
    // and leaves the test's own environment as it was.
    std::string command = "cd " + shell_quote(root()) + " && env";
    for (const auto& [name, value] : env())
        command += " " + name + "=" + shell_quote(value);
    command +=
        " " + shell_quote(testsupport::bin_dir() + "/weldpack") + " AGENDA.TXT </dev/null 2>&1";
    return testsupport::run_command(command, output);
}

MessageKey key_of(const testsupport::QwkMessage& m) {
    return {m.conference, m.number, m.subject, m.to, m.text};
}

std::map<int, std::vector<MessageKey>> keys_by_conference(const testsupport::QwkPacket& p) {
    std::map<int, std::vector<MessageKey>> out;
    for (const auto& m : p.messages)
        out[m.conference].push_back(key_of(m));
    return out;
}

std::map<int, std::vector<MessageKey>> expected_merge(const testsupport::QwkPacket& dest,
                                                      const testsupport::QwkPacket& source,
                                                      std::size_t keep_last) {
    auto out = keys_by_conference(dest);
    std::set<std::pair<int, std::string>> seen;
    for (const auto& m : dest.messages)
        seen.insert({m.conference, m.number});
    // insert reports false for a pair already there, which drops repeats of the destination and
    // repeats within the source alike. Destination 1, 2, 3 and source 3, 4 give 1, 2, 3, 4.
    for (const auto& m : source.messages)
        if (seen.insert({m.conference, m.number}).second)
            out[m.conference].push_back(key_of(m));
    // Trimming waits until both packets are in, so that it counts merged messages: with keep_last
    // 2, the numbers 1 to 4 become 3 and 4.
    for (auto& [conference, keys] : out)
        if (keep_last && keys.size() > keep_last)
            keys.erase(keys.begin(), keys.end() - long(keep_last));
    return out;
}

std::vector<MessageKey> personal_keys(const testsupport::QwkPacket& p) {
    std::vector<MessageKey> out;
    for (auto offset : p.personal)
        if (const auto* m = p.at(offset))
            out.push_back(key_of(*m));
    // Numbers are text, so "10" sorts before "9"; a list compared with this one needs the same
    // sort.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::map<int, int>> reader_totals(const std::string& packet,
                                                const std::string& scratch) {
    if (!testsupport::multimail_available()) {
        std::cout << "MultiMail (mm) not installed: the reader's counts are not checked\n";
        return std::nullopt;
    }
    auto view = testsupport::multimail_open(packet, scratch);
    // The ASSERT macros of gtest need a void function, so a packet that did not open is noted here
    // and the totals are returned all the same.
    EXPECT_TRUE(view.opened) << view.screen;
    return view.totals();
}

void expect_reader_counts(const std::string& packet, const std::map<int, int>& letters,
                          std::size_t personal, const std::string& scratch) {
    if (!testsupport::multimail_available()) {
        std::cout << "MultiMail (mm) not installed: the reader's counts are not checked\n";
        return;
    }
    auto view = testsupport::multimail_open(packet, scratch);
    ASSERT_TRUE(view.opened) << view.screen;
    auto totals = view.totals();
    // Indexing puts in a 0 for a conference the reader did not list, so such a conference passes
    // when 0 is expected and fails otherwise.
    for (const auto& [conference, count] : letters)
        EXPECT_EQ(totals[conference], count) << "conference " << conference;
    for (const auto& [conference, total] : totals) {
        if (!letters.count(conference)) {
            EXPECT_EQ(total, 0) << "conference " << conference;
        }
    }
    // The merge always writes PERSONAL.NDX, so the area may be listed empty.
    EXPECT_EQ(view.personal().value_or(0), int(personal)) << view.screen;
}

void expect_reader_counts(const std::string& packet,
                          const std::map<int, std::vector<MessageKey>>& expected,
                          std::size_t personal, const std::string& scratch) {
    std::map<int, int> letters;
    for (const auto& [conference, keys] : expected)
        letters[conference] = int(keys.size());
    expect_reader_counts(packet, letters, personal, scratch);
}

std::string control_line(const std::string& dir, int n) {
    auto path = testsupport::system_env().resolve_case(dir + "/CONTROL.DAT");
    std::istringstream in(path ? testsupport::read_text(*path) : "");
    std::string line;
    for (int i = 1; std::getline(in, line); ++i) {
        if (i == n) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
    }
    // Reached for a missing file, an n below 1 and a line past the end, so a caller cannot tell
    // these from an empty line.
    return "";
}

std::vector<std::string> packet_problems(const std::string& dir) {
    std::vector<std::string> problems = testsupport::read_qwk_dir(dir).index_problems();
    auto messages = testsupport::system_env().resolve_case(dir + "/MESSAGES.DAT");
    if (!messages) {
        problems.push_back("no MESSAGES.DAT");
        return problems;
    }
    const auto dat = testsupport::read_bytes(*messages);
    for (const char* name : {"HEADERS.DAT", "VOTING.DAT"}) {
        auto path = testsupport::system_env().resolve_case(dir + "/" + name);
        if (!path)
            continue;
        auto file = weld::parse_extended_file(testsupport::read_bytes(*path));
        for (const auto& p : testsupport::check_extended_file(file, dat))
            problems.push_back(std::string(name) + ": " + p);
    }
    return problems;
}

std::string unzip_packet(const std::string& packet, const std::string& scratch) {
    // The count is shared by the whole process, so two calls with the same scratch folder still
    // unpack into separate ones.
    static int n = 0;
    std::string dir = scratch + "/unzipped" + std::to_string(++n);
    fs::create_directories(dir);
    EXPECT_EQ(
        testsupport::run_command("unzip -qq -o " + shell_quote(packet) + " -d " + shell_quote(dir)),
        0)
        << packet;
    return dir;
}

}  // namespace e2e
