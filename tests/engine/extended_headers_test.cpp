/*
 * Checks the handling of text files whose sections are named by the hex offset of a message
 * header: parsing them, renaming their sections and writing them for a merged packet. The small
 * tests parse literal texts, take a packet's position in a list as its ordinal, and pass
 * placements of packet, old offset and new offset to the rebuild. The whole-file functions then
 * serve as the reference for the set and the scanner that read in pieces. The last tests run on
 * real packets and end early when their fixture has marked them as skipped.
 */
#include "engine/extended_headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/extended_stream.h"
#include "tests/support/extended_check.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

namespace {

using testsupport::Bytes;
using weld::ExtendedFile;
using weld::MessageOrigin;

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

ExtendedFile file_of(std::string_view s) {
    return weld::parse_extended_file(bytes_of(s));
}

// A section holds only its begin and end within the file's bytes, end not included, so f must be
// the file that s was parsed from.
std::string section_text(const ExtendedFile& f, const weld::ExtendedSection& s) {
    return std::string(f.bytes.begin() + std::ptrdiff_t(s.begin),
                       f.bytes.begin() + std::ptrdiff_t(s.end));
}

// ---- parsing -------------------------------------------------------------

struct Lookup {
    std::uint32_t offset;
    std::string section;  // empty: the message has none
};

// One input and how it must split. In each case the preamble followed by the sections gives back
// the input, so no byte is lost between them.
struct ParseCase {
    const char* what;
    std::string input;
    std::string preamble;
    std::vector<std::string> sections;  // raw text of each, in file order
    std::vector<Lookup> lookups;
};

// The width grows where a digit is added, as from f to 10, and zero is still one digit. The
// spelling must be exact, since a section spelled otherwise, such as [080], belongs to no message.
TEST(ExtendedHeadersParse, SectionNamesAreLowerCaseHexWithoutLeadingZeros) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0"},
        {0xf, "f"},
        {0x10, "10"},
        {0x80, "80"},
        {0xabc, "abc"},
        {0xfffffff, "fffffff"},
        {0x10000000, "10000000"},
        {0xffffffff, "ffffffff"},
    };
    for (auto [offset, name] : cases)
        EXPECT_EQ(weld::offset_name(offset), name) << offset;
}

// A line starts a section when it begins with a bracketed hex name, and the section runs to the
// next such line, whatever that name's spelling. Lookup is stricter: offset 0x8a finds [8a] but
// passes over [8A], and [0080] is not taken for 0x80.
TEST(ExtendedHeadersParse, SplitsPreambleAndSections) {
    const ParseCase cases[] = {
        {"LF lines after a preamble",
         "; made by a BBS\n\n[80]\nSubject: a\n[100]\nTo: b\n",
         "; made by a BBS\n\n",
         {"[80]\nSubject: a\n", "[100]\nTo: b\n"},
         {{0x80, "[80]\nSubject: a\n"}, {0x100, "[100]\nTo: b\n"}, {0x180, ""}}},
        {"CR LF lines, the last one open",
         "[80]\r\nA: 1\r\n[a0]\r\nB: 2",
         "",
         {"[80]\r\nA: 1\r\n", "[a0]\r\nB: 2"},
         {{0xa0, "[a0]\r\nB: 2"}}},
        {"a lone CR ends no line",
         "[80]\nA: 1\r[100]\nB: 2\n",
         "",
         {"[80]\nA: 1\r[100]\nB: 2\n"},
         {{0x100, ""}}},
        {"upper case and leading zeros start sections of no message",
         "[80]\nA\n[8A]\nB\n[0080]\nC\n[8a]\nD\n",
         "",
         {"[80]\nA\n", "[8A]\nB\n", "[0080]\nC\n", "[8a]\nD\n"},
         {{0x80, "[80]\nA\n"}, {0x8a, "[8a]\nD\n"}}},
        {"the first of two equal names counts",
         "[80]\nfirst\n[80]\nsecond\n",
         "",
         {"[80]\nfirst\n", "[80]\nsecond\n"},
         {{0x80, "[80]\nfirst\n"}}},
        {"poll and vote lines stay in their section",
         "[80]\n[poll:<1@x>]\nA = 1\n[100]\n[vote:<2@x>]\nB = 2\n",
         "",
         {"[80]\n[poll:<1@x>]\nA = 1\n", "[100]\n[vote:<2@x>]\nB = 2\n"},
         {{0x100, "[100]\n[vote:<2@x>]\nB = 2\n"}}},
        {"lines that start no section",
         "[]\n[xyz]\n [80]\n[80 ]\nabc[80]\n",
         "[]\n[xyz]\n [80]\n[80 ]\nabc[80]\n",
         {},
         {{0x80, ""}}},
        {"a name line may carry more",
         "[80] more\nA\n",
         "",
         {"[80] more\nA\n"},
         {{0x80, "[80] more\nA\n"}}},
        {"an empty file", "", "", {}, {{0x80, ""}}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExtendedFile f = file_of(c.input);
        EXPECT_EQ(std::string(c.input, 0, f.preamble_size), c.preamble);
        std::vector<std::string> got;
        for (const auto& s : f.sections)
            got.push_back(section_text(f, s));
        EXPECT_EQ(got, c.sections);
        for (const Lookup& l : c.lookups) {
            const weld::ExtendedSection* s = f.section_for(l.offset);
            EXPECT_EQ(s ? section_text(f, *s) : "", l.section) << "offset " << std::hex << l.offset;
        }
    }
}

// ---- rebuilding ----------------------------------------------------------

std::vector<std::optional<ExtendedFile>> packets_of(std::initializer_list<const char*> texts) {
    // The position in the list is the packet's ordinal, so a null text must still add an empty
    // entry; leaving it out would shift the packets after it.
    std::vector<std::optional<ExtendedFile>> packets;
    for (const char* t : texts) {
        if (t)
            packets.push_back(file_of(t));
        else
            packets.emplace_back();
    }
    return packets;
}

TEST(ExtendedHeadersRebuild, EachKeptCopyTakesItsOwnSectionRenamed) {
    // The destination's first message was trimmed away; the source's [80] is
    // a repeat of the destination's [100] and was dropped as a duplicate; the
    // source's [300] message had no section.
    auto packets = packets_of({
        "[80]\nSubject: dropped\n[100]\nSubject: kept\n",
        "; source preamble\r\n[80]\r\nSubject: kept\r\n[200]\r\nSubject: new\r\n"
        "[280]\r\nSubject: not placed\r\n",
    });
    // Each entry is packet ordinal, old header offset and new header offset. Packet 0's [100]
    // comes out as [80], packet 1's [200] as [1000]; only the name changes, so each section keeps
    // the line ends of its own packet. [280] appears in no placement and is dropped.
    std::vector<MessageOrigin> placements = {
        {0, 0x100, 0x80},
        {1, 0x200, 0x1000},
        {1, 0x300, 0x1100},
    };
    EXPECT_EQ(text_of(weld::rebuild_extended_file(packets, placements)),
              "; source preamble\r\n[80]\nSubject: kept\n[1000]\r\nSubject: new\r\n");
}

// One preamble at most is written. In the first case the destination's file has none, so the
// source's is taken even though no message of the source is placed; in the last, packet 0 has no
// file, so the preamble is all that remains.
TEST(ExtendedHeadersRebuild, PreambleOfTheFirstPacketThatHasOne) {
    struct Case {
        const char* dest;  // nullptr: the destination has no file
        const char* source;
        const char* expected;
    } cases[] = {
        {"[80]\nA\n", "; S\n[80]\nB\n", "; S\n[80]\nA\n"},
        {"; D\n[80]\nA\n", "; S\n[80]\nB\n", "; D\n[80]\nA\n"},
        {nullptr, "; S\n", "; S\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        auto packets = packets_of({c.dest, c.source});
        EXPECT_EQ(text_of(weld::rebuild_extended_file(packets, {{0, 0x80, 0x80}})), c.expected);
    }
}

// Without the added line end the next name would land in the middle of a line, as in A: 1[100],
// and start no section. The line end follows the style of the section it closes, a lone CR gets
// only its LF, and the last section stays open as it was.
TEST(ExtendedHeadersRebuild, AnOpenLastLineIsEndedBeforeTheNextSection) {
    struct Case {
        const char* what;
        const char* dest;
        const char* expected;
    } cases[] = {
        {"LF section", "[80]\nA: 1", "[80]\nA: 1\n[100]\r\nB: 2\r\n[180]\r\nC: 3"},
        {"CR LF section", "[80]\r\nA: 1", "[80]\r\nA: 1\r\n[100]\r\nB: 2\r\n[180]\r\nC: 3"},
        {"trailing lone CR", "[80]\r\nA: 1\r", "[80]\r\nA: 1\r\n[100]\r\nB: 2\r\n[180]\r\nC: 3"},
        {"preamble only", "; D", "; D\n[100]\r\nB: 2\r\n[180]\r\nC: 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto packets = packets_of({c.dest, "[80]\r\nB: 2\r\n[100]\r\nC: 3"});
        std::vector<MessageOrigin> placements = {
            {0, 0x80, 0x80}, {1, 0x80, 0x100}, {1, 0x100, 0x180}};
        EXPECT_EQ(text_of(weld::rebuild_extended_file(packets, placements)), c.expected);
    }
}

TEST(ExtendedHeadersSet, WrittenWhenAnyPacketHadTheFile) {
    testsupport::TempDir dir;
    testsupport::write_text(dir.file("src.dat"), "[80]\nSubject: dropped\n");

    weld::ExtendedHeaderSet had(testsupport::system_env(), "HEADERS.DAT");
    ASSERT_TRUE(had.add_packet(0, std::nullopt));
    ASSERT_TRUE(had.add_packet(1, dir.file("src.dat")));
    // The only placement is from packet 0, which had no file, so nothing of packet 1's section
    // survives. The file is written all the same, empty, because one packet had it.
    ASSERT_TRUE(had.write(dir.path(), {{0, 0x80, 0x80}}));
    ASSERT_TRUE(std::filesystem::exists(dir.file("HEADERS.DAT")));
    EXPECT_EQ(testsupport::read_text(dir.file("HEADERS.DAT")), "");

    weld::ExtendedHeaderSet none(testsupport::system_env(), "VOTING.DAT");
    ASSERT_TRUE(none.add_packet(0, std::nullopt));
    ASSERT_TRUE(none.add_packet(1, std::nullopt));
    ASSERT_TRUE(none.write(dir.path(), {{0, 0x80, 0x80}}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("VOTING.DAT")));

    // A name that cannot be read as a file counts as no file, and says so.
    std::filesystem::create_directory(dir.file("bad"));
    std::filesystem::create_directory(dir.file("bad/HEADERS.DAT"));
    weld::ExtendedHeaderSet unreadable(testsupport::system_env(), "HEADERS.DAT");
    EXPECT_FALSE(unreadable.add_packet_from(0, dir.file("bad")));
    EXPECT_FALSE(unreadable.any());
}

TEST(ExtendedHeadersSet, RunReadsBothFilesAndKeepsThemFromTheSourceCopy) {
    testsupport::TempDir dir;
    const std::string dest = dir.file("OLD"), source = dir.file("NEW");
    std::filesystem::create_directory(dest);
    std::filesystem::create_directory(source);
    testsupport::write_text(dest + "/headers.dat", "[80]\nSubject: d\n");
    testsupport::write_text(source + "/HEADERS.DAT", "[80]\nSubject: s\n");
    testsupport::write_text(source + "/voting.dat", "[80]\n[poll:<p@x>]\n");

    weld::ExtendedHeaders run(testsupport::system_env());
    ASSERT_TRUE(run.add_packet(0, dest).ok());
    ASSERT_TRUE(run.add_packet(1, source).ok());
    run.remove_copies(source);
    EXPECT_TRUE(std::filesystem::is_empty(source));

    // The destination's headers.dat is both read from and replaced: its [80] must come through as
    // [100], behind the source's section. For voting.dat only the source had a file, so the entry
    // of packet 0 adds nothing and the name is written in upper case.
    weld::Status written = run.write(dest, {{1, 0x80, 0x80}, {0, 0x80, 0x100}});
    ASSERT_TRUE(written.ok()) << written.text();
    // The destination's spelling of the name is kept.
    EXPECT_EQ(testsupport::read_text(dest + "/headers.dat"),
              "[80]\nSubject: s\n[100]\nSubject: d\n");
    EXPECT_EQ(testsupport::read_text(dest + "/VOTING.DAT"), "[80]\n[poll:<p@x>]\n");
}

// A run reads each packet's file through in pieces and copies the sections
// from it when it writes: random files of every kind of name and line end,
// larger than one piece, come out as the whole-file rebuild makes them.
TEST(ExtendedHeadersSet, StreamedRebuildEqualsTheWholeFileOne) {
    // A mix of names an offset can have and names it cannot: 8A and 080 are spelled wrong,
    // 100000000 needs more than 32 bits, and the empty one and xyz start no section.
    static const char* const names[] = {"80",       "100",       "8a", "8A",  "080", "0",
                                        "ffffffff", "100000000", "",   "xyz", "1c0", "200"};
    // The last two end no line, so a bracket written after them falls inside a line and must not
    // start a section.
    static const char* const ends[] = {"\n", "\r\n", "\r", ""};
    testsupport::TempDir dir;
    for (unsigned seed = 0; seed < 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&rng](std::size_t n) { return std::size_t(rng() % n); };
        std::vector<std::optional<ExtendedFile>> files;
        weld::ExtendedHeaderSet set(testsupport::system_env(), "HEADERS.DAT");
        std::vector<MessageOrigin> placements;
        for (int ordinal = 0; ordinal < 3; ++ordinal) {
            if (pick(4) == 0) {
                files.emplace_back();
                ASSERT_TRUE(set.add_packet(ordinal, std::nullopt));
                continue;
            }
            std::string text = pick(2) ? "; preamble" + std::string(ends[pick(4)]) : "";
            // Up to about 150 KB, so that names and line ends fall across
            // the pieces the file is read in.
            std::size_t sections = seed < 4 ? pick(6) : 200 + pick(2000);
            for (std::size_t i = 0; i < sections; ++i) {
                // Mostly the next message's own name, so that sections from
                // all through the file are looked up.
                std::string name = pick(4) ? weld::offset_name(std::uint32_t(0x80 * (i + 1)))
                                           : names[pick(std::size(names))];
                text += std::string(pick(8) == 0 ? " [" : "[") + name + "]" + ends[pick(4)];
                for (std::size_t l = pick(4); l > 0; --l)
                    text +=
                        "Subject: " + std::string(pick(60), 'a' + char(pick(26))) + ends[pick(4)];
            }
            std::string path = dir.file(std::to_string(seed) + "-" + std::to_string(ordinal));
            testsupport::write_text(path, text);
            files.push_back(file_of(text));
            ASSERT_TRUE(set.add_packet(ordinal, path));
        }
        static const std::uint32_t odd[] = {0x8a, 0, 0xffffffff};
        std::uint32_t out = 0x80;
        for (std::size_t i = pick(400); i > 0; --i, out += 0x80) {
            // A file has at most 200 + 1999 = 2199 numbered sections and may have none, while
            // these offsets go up to 0x80 * 2200, so some lookups must find nothing.
            std::uint32_t from =
                pick(10) == 0 ? odd[pick(3)] : std::uint32_t(0x80 * (1 + pick(2200)));
            // The ordinal runs from -4 to 3, though only 0 to 2 were added: both rebuilds have to
            // treat an unknown packet alike.
            placements.push_back({int(pick(4)) - (pick(10) == 0 ? 4 : 0), from, out});
        }
        EXPECT_TRUE(set.rebuild(placements) == weld::rebuild_extended_file(files, placements));
    }
}

// The scanner that reads a packet's file in pieces finds the sections the
// whole-file parse finds (those with a name an offset can have, the first of
// each), whatever the pieces: names and line ends split between two, a '['
// inside a line, a '[' just after a line end that ended the piece before.
TEST(ExtendedHeadersScanner, FindsTheWholeFileSectionsInPiecesOfAnySize) {
    // Only some of these brackets open a section. [[180] and the unclosed [200 do not; [8A], [080]
    // and [100000000] do, and so end the section before them, but no offset has such a name. The
    // second [80] is a repeat.
    const std::string text =
        "; preamble [80]\n[80]\nSubject: [100] x\n[8A]\n[080]\r\n[100]\r\n"
        "Subject: y\r\n\n\n[]\n[[180]\n[200\n[1c0]tail\n x\n[80]\n[0]\n"
        "[ffffffff]\n[100000000]\n[240]";
    ExtendedFile whole = file_of(text);
    std::vector<weld::SectionSpan> expected;
    for (const weld::ExtendedSection& s : whole.sections) {
        // Making the name again from its value sorts out the odd spellings: 080 reads as 0x80,
        // whose name is 80, so it is left out. The mask turns 100000000 into 0, which the length
        // check and the name both refuse.
        auto value = std::uint32_t(std::stoull(s.name, nullptr, 16) & 0xFFFFFFFF);
        // The section's index for is_duplicate is found by subtracting addresses, which needs s to
        // be a reference into the vector, not a copy.
        if (s.name.size() <= 8 && weld::offset_name(value) == s.name &&
            !whole.is_duplicate(std::size_t(&s - &whole.sections[0])))
            expected.push_back(weld::SectionSpan::make(value, s.after_name, s.end));
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    ASSERT_EQ(expected.size(), 6u);  // 0, 80, 100, 1c0, 240, ffffffff
    // Size n puts the first cut after byte n, so between them the sizes split the text at every
    // place; the largest feeds it whole.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        SCOPED_TRACE(piece);
        weld::SectionScanner scanner;
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        for (std::size_t at = 0; at < text.size(); at += piece)
            scanner.feed(p + at, std::min(piece, text.size() - at));
        // The text ends right after [240] with no line end, so that section can be closed only
        // when the scanner learns that nothing follows.
        scanner.finish();
        EXPECT_EQ(scanner.preamble_size(), whole.preamble_size);
        ASSERT_EQ(scanner.spans().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(scanner.spans()[i].offset, expected[i].offset) << i;
            EXPECT_EQ(scanner.spans()[i].after_name(), expected[i].after_name()) << i;
            EXPECT_EQ(scanner.spans()[i].end(), expected[i].end()) << i;
        }
    }
}

// ---- real packets --------------------------------------------------------

// Unpacks packet `name` of corpus folder `folder` into `into` with the
// project's de-archiver when it is built, else with the system's unzip; false
// when neither is at hand.
bool unpack_corpus(const std::string& folder, const std::string& name, const std::string& into) {
    testsupport::TempDir copy;
    auto copied = testsupport::copy_from_corpus(folder, copy.path());
    if (!copied)
        return false;
    const std::string packet = *copied + "/" + name;
    std::filesystem::create_directories(into);
    const std::string own = testsupport::bin_dir() + "/weldunzip";
    if (std::filesystem::exists(own))
        return testsupport::run_command("'" + own + "' -o '" + packet + "' '" + into + "/'") == 0;
    if (testsupport::run_command("command -v unzip >/dev/null") != 0)
        return false;
    return testsupport::run_command("unzip -q -o '" + packet + "' -d '" + into + "'") == 0;
}

// Every message stays where it was, so a rebuild should give back a file whose sections each
// belong to a message and stand in message order.
std::vector<MessageOrigin> identity_placements(const Bytes& messages) {
    std::vector<MessageOrigin> placements;
    for (std::uint32_t offset : testsupport::message_header_offsets(messages))
        placements.push_back({0, offset, offset});
    return placements;
}

// Unpacks one packet into a directory that lives as long as the test and keeps its messages for
// comparison. The skip inside unpack returns from unpack alone, so each test has to look at
// IsSkipped before it touches messages_ or read.
class ExtendedHeadersCorpus : public ::testing::Test {
  protected:
    void unpack(const std::string& folder, const std::string& name) {
        WELD_REQUIRE_CORPUS();
        if (!unpack_corpus(folder, name, dir_.file("pkt")))
            GTEST_SKIP() << "no de-archiver for " << name;
        messages_ = testsupport::read_bytes(dir_.file("pkt/MESSAGES.DAT"));
    }
    ExtendedFile read(const std::string& file) {
        return weld::parse_extended_file(testsupport::read_bytes(dir_.file("pkt/" + file)));
    }

    testsupport::TempDir dir_;
    Bytes messages_;
};

TEST_F(ExtendedHeadersCorpus, HispamsxSectionsNameTheirMessagesAndRebuildExactly) {
    unpack("hispamsx", "HISPAMSX.qwk");
    if (IsSkipped())
        return;
    // The section counts below add up to this number: 1880 in HEADERS.DAT and 157 in VOTING.DAT.
    ASSERT_EQ(testsupport::message_header_offsets(messages_).size(), 2037u);
    const auto identity = identity_placements(messages_);
    for (auto [name, sections] : {std::pair{"HEADERS.DAT", 1880u}, std::pair{"VOTING.DAT", 157u}}) {
        SCOPED_TRACE(name);
        ExtendedFile f = read(name);
        EXPECT_EQ(f.sections.size(), sections);
        EXPECT_EQ(f.first_by_name.size(), sections);
        EXPECT_EQ(testsupport::check_extended_file(f, messages_), std::vector<std::string>{});
        std::vector<std::optional<ExtendedFile>> packets;
        packets.push_back(f);
        EXPECT_TRUE(weld::rebuild_extended_file(packets, identity) == f.bytes);
    }
}

TEST_F(ExtendedHeadersCorpus, HispamsxTrimmedRebuildStillAgreesWithItsHeaders) {
    unpack("hispamsx", "HISPAMSX.qwk");
    if (IsSkipped())
        return;
    // A new MESSAGES.DAT keeping two messages of every three, as packing
    // writes it; every kept message is moved.
    const auto offsets = testsupport::message_header_offsets(messages_);
    Bytes merged(messages_.begin(), messages_.begin() + 128);
    std::vector<MessageOrigin> placements;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : messages_.size();
        // Dropping numbers 0, 3, 6 and so on takes out the first message, which is what moves all
        // the later ones.
        if (i % 3 == 0)
            continue;
        // The size of merged before the insert is the new header offset, so the placement has to
        // be noted first.
        placements.push_back({0, offsets[i], std::uint32_t(merged.size())});
        merged.insert(merged.end(), messages_.begin() + offsets[i], messages_.begin() + end);
    }
    for (const char* name : {"HEADERS.DAT", "VOTING.DAT"}) {
        SCOPED_TRACE(name);
        std::vector<std::optional<ExtendedFile>> packets;
        packets.push_back(read(name));
        std::size_t expected = 0;
        for (const MessageOrigin& m : placements)
            expected += packets[0]->section_for(m.origin_offset) != nullptr;
        ExtendedFile rebuilt =
            weld::parse_extended_file(weld::rebuild_extended_file(packets, placements));
        EXPECT_EQ(rebuilt.sections.size(), expected);
        EXPECT_EQ(testsupport::check_extended_file(rebuilt, merged), std::vector<std::string>{});

        // Sections attached one message off are caught.
        auto shifted = placements;
        // Each section gets the place of the next kept message, and the last has none to take,
        // hence the pop.
        for (std::size_t i = 0; i + 1 < shifted.size(); ++i)
            shifted[i].new_offset = placements[i + 1].new_offset;
        shifted.pop_back();
        ExtendedFile wrong =
            weld::parse_extended_file(weld::rebuild_extended_file(packets, shifted));
        // Neighbouring messages can agree in the compared fields, so a shifted section may go
        // unnoticed; more than half is asked for.
        EXPECT_GT(testsupport::check_extended_file(wrong, merged).size(), expected / 2);
    }
}

TEST_F(ExtendedHeadersCorpus, TestbbsSubjectCutInTheHeaderIsNotAMismatch) {
    unpack("vision3", "TESTBBS.QWK");
    if (IsSkipped())
        return;
    ExtendedFile f = read("HEADERS.DAT");
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(testsupport::check_extended_file(f, messages_), std::vector<std::string>{});
    std::vector<std::optional<ExtendedFile>> packets;
    packets.push_back(f);
    EXPECT_TRUE(weld::rebuild_extended_file(packets, identity_placements(messages_)) == f.bytes);

    // A header whose To field disagrees with its section.
    Bytes changed = messages_;
    // The first message header is at 0x80 and its To field starts 21 bytes in. Bob is as long as
    // All, so the rest of the field can stay.
    std::copy_n("Bob", 3, changed.begin() + 0x80 + 21);
    EXPECT_EQ(testsupport::check_extended_file(f, changed),
              std::vector<std::string>{"[80] To \"All\" but the header has \"Bob\""});
}

}  // namespace
