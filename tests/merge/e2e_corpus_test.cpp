// Real packets merged end to end: each complete packet of the shared corpus
// merged with a copy of itself and with a generated packet of the same BBS
// (as its source, and as the source of that packet), through Begin (in-process, headless) and
// through an agenda file (the real program without a terminal). The result keeps every message the
// rules keep, its indexes and extended headers point at the right messages, and a real offline
// reader lists the expected counts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <tuple>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/extended_headers.h"
#include "formats/control_record.h"
#include "kit/kit.h"
#include "merge/actions.h"
#include "merge/run_state.h"
#include "merge/selection.h"
#include "services/control_file.h"
#include "services/settings.h"
#include "services/startup.h"
#include "tests/merge/e2e_tree_helper.h"
#include "tests/merge/screen_probe_helper.h"
#include "tests/support/system_env.h"
#include "tests/support/test_kit.h"

namespace fs = std::filesystem;
namespace pg = weld::packetgen;
using e2e::MessageKey;

namespace {

struct CorpusCase {
    std::string corpus;  // a packet file, or a folder of packet files
    std::string packet;  // its name in DEST/ and SOURCE/
    std::string bbs_id;
    int last_conference;
    std::vector<int> generated_conferences;  // where the generated packet writes
};

const CorpusCase kCases[] = {
    {"hispamsx/HISPAMSX.qwk", "HISPAMSX.QWK", "HISPAMSX", 4017, {4001, 4017}},
    {"vision3/TESTBBS.QWK", "TESTBBS.QWK", "TESTBBS", 1, {0, 1}},
    {"vision3/VISION3.QWK", "VISION3.QWK", "VISION3", 1, {1}},
    {"pcboard15", "PCBOARD.QWK", "UNNAMED", 0, {0}},
};

enum class Mode { begin, agenda };
std::string mode_name(Mode m) {
    return m == Mode::begin ? "Begin" : "agenda";
}

// What the corpus packet is merged with.
enum class Pair {
    self,                   // a copy of itself: every source message repeats
    generated_source,       // a generated packet of its BBS as the source
    generated_destination,  // the corpus packet as the source of a generated one
};
std::string pair_name(Pair p) {
    return p == Pair::self               ? "with itself"
           : p == Pair::generated_source ? "with a generated source"
                                         : "into a generated destination";
}

// New messages of the corpus packet's BBS in some of its conferences, one of
// each conference addressed to the packet's user and listed in PERSONAL.NDX;
// the packet carries the corpus packet's CONTROL.DAT, as the BBS sends it
// with every packet.
void generated_packet(const CorpusCase& c, e2e::MergeTree& tree, const std::string& corpus_dir,
                      const std::string& target) {
    pg::Packet p;
    p.bbs_id = c.bbs_id;
    const std::string user = e2e::control_line(corpus_dir, 7);
    ASSERT_FALSE(user.empty());
    int number = 900000;
    for (int conference : c.generated_conferences) {
        p.conferences.push_back({conference, "Conference " + std::to_string(conference)});
        for (int i = 0; i < 3; ++i) {
            pg::Message m;
            m.conference = conference;
            m.number = std::to_string(++number);
            m.subject = "Generated " + m.number;
            m.text = "Generated message " + m.number + " in " + std::to_string(conference);
            m.date = "01-29-26";
            m.personal = i == 1;
            if (m.personal)
                m.to = user;
            p.messages.push_back(m);
        }
    }
    const std::string dir = tree.scratch();
    pg::write_packet(p, dir);
    fs::copy_file(*testsupport::system_env().resolve_case(corpus_dir + "/CONTROL.DAT"),
                  dir + "/CONTROL.DAT", fs::copy_options::overwrite_existing);
    tree.zip_dir(dir, target);
}

int sections(const std::string& dir, const char* name) {
    auto path = testsupport::system_env().resolve_case(dir + "/" + name);
    return path ? int(weld::parse_extended_file(testsupport::read_bytes(*path)).sections.size())
                : -1;
}

class E2eCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = testsupport::system_env().current_directory();
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    }
    void TearDown() override {
        testsupport::system_env().change_directory(old_cwd_);
        setenv("PATH", old_path_.c_str(), 1);
    }

    // Begin in this process, on the headless back end: the configuration and
    // both packets chosen, Enter at "Is this correct?", N at the delete
    // question.
    // Runs the merge from the menu's Begin; the Kept column of the summary's
    // Total line, when the summary was shown.
    static std::optional<long> merge_in_process(const e2e::MergeTree& tree, const std::string& cfg,
                                                const std::string& packet) {
        if (!testsupport::system_env().change_directory(tree.root())) {
            ADD_FAILURE() << "cannot change to " << tree.root();
            return std::nullopt;
        }
        setenv("PATH", e2e::MergeTree::path_with_programs().c_str(), 1);
        weld::RunState s;
        s.env = &testsupport::system_env();
        weld::set_control_defaults(s.ctl, tree.root());
        weld::default_option_bytes(s.ctl, true);
        s.settings = weld::service_settings_from(s.ctl);
        s.settings.start_dir = tree.root();
        s.start_dir = tree.root();
        s.today = weld::today_day_number(testsupport::system_env());
        s.cfg_file_name = tree.file("CFG/" + cfg);
        weld::load_configuration(testsupport::system_env(), s);
        s.dest_packet = tree.file("DEST/" + packet);
        s.source_packet = tree.file("SOURCE/" + packet);
        testsupport::TestKit kit;
        weld::ProgramScreen screen;
        screen.kit = &kit.kit;
        s.program = &screen;
        mergetest::ScreenProbe& probe = mergetest::use_probe(
            kit.kit, {kit::key::Enter, kit::key::Enter, kit::key::of_char('n')});
        weld::begin_merge(s);
        for (const std::string& screen : probe.screens) {
            if (screen.find("Merge Summary") == std::string::npos)
                continue;
            std::size_t at = screen.find("Total ");
            if (at == std::string::npos)
                continue;
            // Before, Source, then Kept.
            std::istringstream totals(screen.substr(at + 6, screen.find('\n', at) - at - 6));
            long before = 0, source = 0, kept = -1;
            totals >> before >> source >> kept;
            return kept;
        }
        return std::nullopt;
    }

    // The agenda of one job, run by the real program; false when the program
    // wrote no log of its agenda lines.
    static bool merge_by_agenda(const e2e::MergeTree& tree, const std::string& cfg,
                                const std::string& packet, int* exit_code) {
        std::string output;
        *exit_code = tree.run_agenda({"C  " + cfg, "D  " + packet, "S  " + packet, "B"}, &output);
        const std::string log = testsupport::read_text(tree.file("WELDPACK.LOG"));
        if (log.find("Agenda line") == std::string::npos) {
            ADD_FAILURE() << "agenda mode wrote no log; exit " << *exit_code << ":\n" << output;
            return false;
        }
        EXPECT_EQ(log.find("failed!"), std::string::npos) << log;
        return true;
    }

    // Places the two packets of `pair`, runs the merge and checks the result
    // against the rules.
    void merge_and_check(const CorpusCase& c, Mode mode, Pair pair) {
        SCOPED_TRACE(c.corpus + " by " + mode_name(mode) + ", " + pair_name(pair));
        e2e::MergeTree tree;
        const std::string cfg = c.bbs_id + ".CFG";
        tree.write_config(c.bbs_id, c.last_conference, 9999, 65535, cfg);
        const std::string corpus_file = tree.scratch() + "/" + c.packet;
        ASSERT_TRUE(tree.corpus_packet(c.corpus, corpus_file));
        const std::string corpus_dir = e2e::unzip_packet(corpus_file, tree.scratch());
        const std::string dest_packet = tree.file("DEST/" + c.packet);
        const std::string source_packet = tree.file("SOURCE/" + c.packet);
        fs::copy_file(corpus_file,
                      pair == Pair::generated_destination ? source_packet : dest_packet);
        if (pair == Pair::self)
            fs::copy_file(corpus_file, source_packet);
        else
            generated_packet(c, tree, corpus_dir,
                             pair == Pair::generated_source ? source_packet : dest_packet);
        const std::string dest_dir = e2e::unzip_packet(dest_packet, tree.scratch());
        const std::string source_dir = e2e::unzip_packet(source_packet, tree.scratch());
        const auto dest = testsupport::read_qwk_dir(dest_dir);
        const auto src = testsupport::read_qwk_dir(source_dir);

        const auto start = std::chrono::steady_clock::now();
        std::optional<long> summary_kept;
        if (mode == Mode::begin) {
            summary_kept = merge_in_process(tree, cfg, c.packet);
            EXPECT_TRUE(summary_kept) << "no summary was shown";
            testsupport::system_env().change_directory(old_cwd_);
        } else {
            int code = -1;
            if (!merge_by_agenda(tree, cfg, c.packet, &code))
                return;
            EXPECT_EQ(code, 0);
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        std::cout << "[ timing ] " << c.corpus << " by " << mode_name(mode) << ", "
                  << pair_name(pair) << ": " << ms << " ms\n";
        EXPECT_TRUE(testsupport::system_env().exists(source_packet));
        EXPECT_FALSE(testsupport::system_env().exists(tree.file("WORK")));

        const std::string out_dir = e2e::unzip_packet(dest_packet, tree.scratch());
        const auto out = testsupport::read_qwk_dir(out_dir);
        const auto expected = e2e::expected_merge(dest, src);
        EXPECT_EQ(e2e::keys_by_conference(out), expected);
        for (const auto& p : e2e::packet_problems(out_dir))
            ADD_FAILURE() << p;
        auto want_personal = e2e::personal_keys(dest);
        for (const auto& k : e2e::personal_keys(src))
            if (std::find(want_personal.begin(), want_personal.end(), k) == want_personal.end())
                want_personal.push_back(k);
        std::sort(want_personal.begin(), want_personal.end());
        EXPECT_EQ(e2e::personal_keys(out), want_personal);
        EXPECT_EQ(out.personal.size(), want_personal.size());
        // Every extended header of a kept message is kept, renamed to the
        // message's new place; none is added. Here only one packet has them,
        // or both the same ones.
        for (const char* name : {"HEADERS.DAT", "VOTING.DAT"})
            EXPECT_EQ(sections(out_dir, name),
                      std::max(sections(dest_dir, name), sections(source_dir, name)))
                << name;
        // The packets' other files (bulletins, file lists, door files) travel
        // on unchanged, the source's replacing the destination's.
        for (const std::string& dir : {dest_dir, source_dir}) {
            for (const auto& e : fs::directory_iterator(dir)) {
                const std::string name = e.path().filename().string();
                const char* rebuilt[] = {"*.NDX", "MESSAGES.DAT", "HEADERS.DAT", "VOTING.DAT"};
                if (std::any_of(std::begin(rebuilt), std::end(rebuilt),
                                [&](const char* p) { return dos::wildcard_match(p, name); }))
                    continue;
                auto copy = testsupport::system_env().resolve_case(out_dir + "/" + name);
                ASSERT_TRUE(copy) << name;
                const auto from = testsupport::system_env().resolve_case(source_dir + "/" + name);
                EXPECT_EQ(testsupport::read_bytes(*copy),
                          testsupport::read_bytes(from ? *from : e.path().string()))
                    << name;
            }
        }

        // The reader lists as many letters as it does for the original
        // packet, plus the generated packet's (vote records stay unlisted).
        if (auto letters = e2e::reader_totals(corpus_file, tree.scratch())) {
            if (pair != Pair::self) {
                const auto& generated = pair == Pair::generated_source ? src : dest;
                for (const auto& m : generated.messages)
                    ++(*letters)[m.conference];
            }
            e2e::expect_reader_counts(dest_packet, *letters, want_personal.size(), tree.scratch());
            // The summary's Kept is what the reader lists: vote and poll
            // records are counted apart.
            if (summary_kept) {
                long listed = 0;
                for (const auto& [conference, count] : *letters)
                    listed += count;
                EXPECT_EQ(*summary_kept, listed);
            }
        }
    }

    std::string old_cwd_, old_path_;
};

// How a failing case is named in gtest's messages.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.corpus;
}
void PrintTo(Mode m, std::ostream* os) {
    *os << mode_name(m);
}
void PrintTo(Pair p, std::ostream* os) {
    *os << pair_name(p);
}

// One test per packet, way of running and pairing, so that they run side by
// side and a failure names its case.
using MergeCase = std::tuple<CorpusCase, Mode, Pair>;

std::string identifier(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

class E2eCorpusMerge : public E2eCorpus, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(E2eCorpusMerge, KeepsWhatTheRulesKeep) {
    WELD_REQUIRE_CORPUS();
    const auto& [c, mode, pair] = GetParam();
    merge_and_check(c, mode, pair);
}

std::string merge_case_name(const ::testing::TestParamInfo<MergeCase>& info) {
    const auto& [c, mode, pair] = info.param;
    return identifier(c.bbs_id + " by " + mode_name(mode) + " " + pair_name(pair));
}

INSTANTIATE_TEST_SUITE_P(E2eCorpus, E2eCorpusMerge,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Mode::begin, Mode::agenda),
                                            ::testing::Values(Pair::self, Pair::generated_source,
                                                              Pair::generated_destination)),
                         merge_case_name);

// Packets written with faults (CONTROL.DAT without its conference numbers,
// index records that point past the messages) merged with themselves: the
// program ends normally or with its error exit, never by a signal, and the
// destination is either untouched or a sound packet of its messages.
const CorpusCase kMalformed[] = {
    {"qwknet-demo/ANSI_DEMO.QWK", "ANSIDEMO.QWK", "ANSIDEMO", 1, {}},
    {"qwknet-demo/DEMO1.QWK", "DEMO1.QWK", "DEMO1", 1, {}},
    {"qwknet-demo/MULTICNF.QWK", "MULTICNF.QWK", "MULTICNF", 1, {}},
};

using MalformedCase = std::tuple<CorpusCase, Mode>;

class E2eCorpusMalformed : public E2eCorpus, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(E2eCorpusMalformed, NeitherCrashesNorCorrupts) {
    WELD_REQUIRE_CORPUS();
    const auto& [c, mode] = GetParam();
    SCOPED_TRACE(c.corpus + " by " + mode_name(mode));
    e2e::MergeTree tree;
    const std::string cfg = c.bbs_id + ".CFG";
    tree.write_config(c.bbs_id, c.last_conference, 9999, 65535, cfg);
    const std::string dest = tree.file("DEST/" + c.packet);
    ASSERT_TRUE(tree.corpus_packet(c.corpus, dest));
    fs::copy_file(dest, tree.file("SOURCE/" + c.packet));
    const auto before = testsupport::read_bytes(dest);
    const auto original = testsupport::read_qwk_file(dest, tree.scratch());

    if (mode == Mode::begin) {
        EXPECT_EXIT(
            {
                merge_in_process(tree, cfg, c.packet);
                std::exit(0);
            },
            [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) <= 1; }, "");
    } else {
        std::string output;
        int code = tree.run_agenda({"C  " + cfg, "D  " + c.packet, "S  " + c.packet, "B"}, &output);
        EXPECT_TRUE(code == 0 || code == 1) << code << "\n" << output;
    }
    ASSERT_TRUE(testsupport::system_env().exists(dest));
    if (testsupport::read_bytes(dest) == before)
        return;
    const std::string out_dir = e2e::unzip_packet(dest, tree.scratch());
    EXPECT_EQ(e2e::keys_by_conference(testsupport::read_qwk_dir(out_dir)),
              e2e::keys_by_conference(original));
    for (const auto& p : e2e::packet_problems(out_dir))
        ADD_FAILURE() << p;
}

std::string malformed_case_name(const ::testing::TestParamInfo<MalformedCase>& info) {
    const auto& [c, mode] = info.param;
    return identifier(c.bbs_id + " by " + mode_name(mode));
}

INSTANTIATE_TEST_SUITE_P(E2eCorpus, E2eCorpusMalformed,
                         ::testing::Combine(::testing::ValuesIn(kMalformed),
                                            ::testing::Values(Mode::begin, Mode::agenda)),
                         malformed_case_name);

}  // namespace
