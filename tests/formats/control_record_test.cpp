#include "formats/control_record.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "services/dos/dos.h"
#include "services/settings.h"
#include "tests/support/support.h"

using testsupport::Bytes;
using testsupport::TempDir;

namespace {

TEST(ControlDefaults, LayoutAndShortDirectories) {
    weld::CtlRecord r;
    weld::set_control_defaults(r, "/home/user");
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
    weld::set_control_defaults(r, "/" + std::string(40, 'd'));
    EXPECT_EQ(r.cfg_path(), "CFG/");
}

TEST(ControlDefaults, OptionBytes) {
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
    void SetUp() override {
        old_ = dos::current_directory();
        ASSERT_TRUE(dos::change_directory(dir_.path()));
        unsetenv("WELDDIR");
        setenv("PATH", "/nonexistent", 1);
    }
    void TearDown() override {
        dos::change_directory(old_);
        setenv("PATH", saved_path_.c_str(), 1);
    }
    TempDir dir_;
    std::string old_;
    std::string saved_path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
};

TEST_F(ControlFileTest, FirstStartCreatesEmptyFileAndCountsAsChanged) {
    weld::ControlFile f;
    f.open(dir_.path());
    EXPECT_EQ(f.path(), "WELDPACK.CTL");
    EXPECT_EQ(testsupport::read_bytes(dir_.file("WELDPACK.CTL")).size(), 0u);
    EXPECT_TRUE(f.record_changed());  // option bytes defaulted after the copy
    f.store();
    EXPECT_FALSE(f.record_changed());
    Bytes stored = testsupport::read_bytes(dir_.file("WELDPACK.CTL"));
    ASSERT_EQ(stored.size(), 296u);
    EXPECT_EQ(0, std::memcmp(stored.data() + 292, "AN Y", 4));
    EXPECT_EQ(weld::service_settings().dearchive_utility, "weldunzip -o");
}

// A missing file is made where WELDDIR points, else here; never beside the
// programs, even when they are on PATH.
TEST_F(ControlFileTest, NewFileInWelddirOrHereNeverBesideTheProgram) {
    TempDir elsewhere;
    struct Case {
        bool welddir;
        std::string made;
    } cases[] = {{true, elsewhere.file("WELDPACK.CTL")}, {false, dir_.file("WELDPACK.CTL")}};
    for (const Case& c : cases) {
        if (c.welddir)
            setenv("WELDDIR", elsewhere.path().c_str(), 1);
        setenv("PATH", testsupport::bin_dir().c_str(), 1);  // where weldpack is
        weld::ControlFile f;
        f.open(dir_.path());
        unsetenv("WELDDIR");
        EXPECT_TRUE(dos::exists(c.made)) << c.made;
        EXPECT_FALSE(dos::exists(testsupport::bin_dir() + "/WELDPACK.CTL"));
        std::filesystem::remove(c.made);
    }
}

TEST_F(ControlFileTest, OldVersionConvertedOnDiskAtOnce) {
    Bytes old(296, 0x33);
    std::memcpy(old.data(), "Weldpack   0.10\xE1", 17);
    old[293] = 'Y';
    testsupport::write_bytes(dir_.file("WELDPACK.CTL"), old);
    weld::ControlFile f;
    f.open(dir_.path());
    Bytes now = testsupport::read_bytes(dir_.file("WELDPACK.CTL"));
    Bytes expected = old;
    expected[14] = '7';
    EXPECT_EQ(now, expected);
    EXPECT_FALSE(f.record_changed());
}

TEST_F(ControlFileTest, UnknownSignatureRefused) {
    testsupport::write_text(dir_.file("WELDPACK.CTL"), "Something else entirely");
    weld::ControlFile f;
    EXPECT_EXIT(f.open(dir_.path()), testing::ExitedWithCode(1),
                "");  // the message goes to standard output
}

}  // namespace
