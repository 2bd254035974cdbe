/*
 * Checks the control record, a block of 296 bytes, and the file that holds it. The first tests
 * work on a record in memory: one function fills in signature, paths, commands and colours,
 * another the four option bytes at the end. The fixture tests then open a real file in a directory
 * of their own and follow the three outcomes: a missing file is created, an old one is converted,
 * and a foreign one is refused.
 */
#include "formats/control_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/env.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::Bytes;
using testsupport::TempDir;
using weld::Status;

namespace {

TEST(ControlDefaults, LayoutAndShortDirectories) {
    weld::CtlRecord r;
    weld::set_control_defaults(r, "/home/user");
    // Fifteen characters of text, the byte 0xE1 and a zero make 17. The literal holds a NUL, so
    // the comparison goes by length and not as a string.
    EXPECT_EQ(0, std::memcmp(r.bytes().data(), "Weldpack   0.17\xE1\0", 17));
    EXPECT_EQ(r.dest_path(), "/home/user/DEST/");
    EXPECT_EQ(r.source_path(), "/home/user/SOURCE/");
    EXPECT_EQ(r.work_path(), "/home/user/WORK/");
    EXPECT_EQ(r.cfg_path(), "/home/user/CFG/");
    EXPECT_EQ(r.archive_utility(), "weldzip -a");
    EXPECT_EQ(r.dearchive_utility(), "weldunzip -o");
    EXPECT_EQ(r.list_utility(), "weldunzip -v");
    EXPECT_EQ(r.text_editor(), "");
    const std::uint8_t colours[] = {0x71, 0x1B, 0x17, 0x1E, 0x1F, 0, 0x1B, 0x40, 0x4F, 0x40};
    // The ten colour bytes fill 282 to 291 and end right before the option bytes at 292.
    EXPECT_EQ(0, std::memcmp(r.bytes().data() + 282, colours, 10));
    EXPECT_EQ(r.byte(weld::CtlRecord::kSwapShell), 0);  // options untouched

    // A deep directory: each field judged by its own length (46 or more: bare name).
    std::string deep(34, 'd');
    deep = "/" + deep;  // 35 characters + "/" + "DEST/" = 41, + "SOURCE/" = 43
    weld::set_control_defaults(r, deep);
    EXPECT_EQ(r.dest_path(), deep + "/DEST/");
    std::string deeper = "/" + std::string(39, 'd');  // 40 + 1 + "DEST/" = 46
    weld::set_control_defaults(r, deeper);
    EXPECT_EQ(r.dest_path(), "DEST/");
    EXPECT_EQ(r.cfg_path(), deeper + "/CFG/");  // 40 + 1 + 4 = 45 fits
    // One character more and the short name no longer fits either: 41 + 1 + 4 = 46.
    weld::set_control_defaults(r, "/" + std::string(40, 'd'));
    EXPECT_EQ(r.cfg_path(), "CFG/");
}

TEST(ControlDefaults, OptionBytes) {
    // A zero swap byte marks options that were not set yet: sort, swap and drive then become 'A',
    // 'N' and a blank, and dupe becomes 'Y' if tune is true. Once swap holds a value, zeros in the
    // others stay, as the last row shows. The fields here start with swap, but in the record sort
    // comes first, at 292.
    struct Case {
        std::uint8_t swap, sort, drive, dupe;
        bool tune;
        const char* expected;  // sort, swap, drive, dupe
    } cases[] = {
        {0, 0, 0, 0, true, "AN Y"},
        {0, 0, 0, 0, false, "AN \0"},
        {'Y', 'x', 'q', 'z', true, "xYqz"},
        {'N', 0, 0, 0, false, "\0N\0\0"},
    };
    for (const auto& c : cases) {
        weld::CtlRecord r;
        r.byte(292) = c.sort;
        r.byte(293) = c.swap;
        r.byte(294) = c.drive;
        r.byte(295) = c.dupe;
        weld::default_option_bytes(r, c.tune);
        EXPECT_EQ(0, std::memcmp(r.bytes().data() + 292, c.expected, 4));
    }
}

// The configuration program's open: create, convert, refuse.
class ControlFileTest : public ::testing::Test {
  protected:
    Status open(weld::ControlFile& f) {
        return f.open(testsupport::system_env(), path_, dir_.path());
    }
    // Must stay above path_: members are initialised in the order of declaration, and path_ calls
    // dir_.file().
    TempDir dir_;
    std::string path_ = dir_.file("WELDPACK.CTL");
};

TEST_F(ControlFileTest, FirstStartCreatesEmptyFileAndCountsAsChanged) {
    weld::ControlFile f;
    ASSERT_TRUE(open(f).ok());
    EXPECT_EQ(f.path(), path_);
    // Opening leaves the new file empty. The defaults exist in memory alone until store() writes
    // them, which is why the record has to count as changed.
    EXPECT_EQ(testsupport::read_bytes(path_).size(), 0u);
    EXPECT_TRUE(f.record_changed());  // option bytes defaulted after the copy
    EXPECT_EQ(f.record().dearchive_utility(), "weldunzip -o");
    ASSERT_TRUE(f.store(testsupport::system_env()).ok());
    EXPECT_FALSE(f.record_changed());
    Bytes stored = testsupport::read_bytes(path_);
    ASSERT_EQ(stored.size(), 296u);
    EXPECT_EQ(0, std::memcmp(stored.data() + 292, "AN Y", 4));
}

TEST_F(ControlFileTest, OldVersionConvertedOnDiskAtOnce) {
    // The filler is not zero, so no option byte looks unset, and a change to any byte but the
    // version digit would show in the comparison.
    Bytes old(296, 0x33);
    std::memcpy(old.data(), "Weldpack   0.10\xE1", 17);
    old[293] = 'Y';
    testsupport::write_bytes(path_, old);
    weld::ControlFile f;
    ASSERT_TRUE(open(f).ok());
    Bytes now = testsupport::read_bytes(path_);
    Bytes expected = old;
    // Byte 14 is the last digit of the version: 0.10 becomes 0.17 and the user's settings stay.
    // The file was rewritten by open() itself, so nothing is left to store.
    expected[14] = '7';
    EXPECT_EQ(now, expected);
    EXPECT_FALSE(f.record_changed());
}

TEST_F(ControlFileTest, UnknownSignatureRefused) {
    testsupport::write_text(path_, "Something else entirely");
    weld::ControlFile f;
    // The caller gets the complete message for the user, with line breaks and the full path in it.
    Status refused = open(f);
    EXPECT_EQ(refused.kind(), weld::Failure::damaged);
    EXPECT_EQ(refused.text(), "\nWELDPACK.CTL is damaged: " + path_ +
                                  " is not a control file.\n"
                                  "Please delete WELDPACK.CTL and rerun Weldtune.\n");
}

}  // namespace
