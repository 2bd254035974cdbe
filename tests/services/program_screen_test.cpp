// The program's screen: started on the kit it is handed, given back at the
// end, and what a fatal error does once the windows are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "services/windows.h"
#include "tests/support/support.h"
#include "tests/support/test_kit.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramScreen, StartsOnTheKitHandedInAndClosingGivesTheUsersScreenBack) {
    testsupport::TempDir dir;
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path());
    testsupport::TestKit test_kit;
    kit::Kit& k = test_kit.kit;
    kit::print_on_screen(k, 3, 5, 0x07, "the user's screen");

    weld::ProgramScreen screen;
    screen.kit = &k;
    int hooks = 0;
    screen.end_hook = [&] { ++hooks; };
    std::vector<std::string> heard;
    screen.fatal_listener = [&](const std::string& text) { heard.push_back(text); };

    ASSERT_FALSE(weld::start_windows(screen, test_kit.env, ""));
    EXPECT_EQ(screen.kit, &k) << "no kit of its own made";
    EXPECT_FALSE(screen.own_kit);
    EXPECT_TRUE(fs::exists(dir.file("WELDDOSX.SCN")));
    kit::fill_screen_area(k, 0, 0, 24, 79, 0xB2, 0x78);

    weld::close_windows(screen);
    EXPECT_EQ(testsupport::screen_text(k, 3, 5, 21), "the user's screen");
    EXPECT_FALSE(fs::exists(dir.file("WELDDOSX.SCN")));
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(screen.kit, nullptr);

    // With the windows gone a fatal error is a plain line, heard once.
    for (const char* text : {"late failure", "another"}) {
        testing::internal::CaptureStdout();
        weld::show_fatal_error(screen, text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(text) + "\n");
    }
    EXPECT_EQ(heard, std::vector<std::string>{"late failure"});
    weld::close_windows(screen);
    EXPECT_EQ(hooks, 1) << "the end hook runs once";
    fs::current_path(old_cwd);
}

}  // namespace
