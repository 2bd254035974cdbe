// formats/ is linked without the screen: a program made of it and the test
// support alone maps no curses library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(FormatsLayering, LinksNoScreenLibrary) {
    std::ifstream maps("/proc/self/maps");
    if (!maps)
        GTEST_SKIP() << "no /proc/self/maps here";
    std::ostringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(text.str().find("libncurses"), std::string::npos);
}

}  // namespace
