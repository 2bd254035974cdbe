// The power-cut Env of the tests keeps only what was made durable: a file's
// data once it is synced, a name once its directory is synced.
#include "tests/support/power_cut_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/support/support.h"

namespace {

using Tree = std::map<std::string, std::string>;

class PowerCutEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mkdir(root_.file("D").c_str(), 0777);
        testsupport::write_text(root_.file("D/OLD"), "old");
    }
    Tree image(int n) { return testsupport::file_tree(images_.file(std::to_string(n))); }
    std::string at(const std::string& name) { return root_.file(name); }
    void write(testsupport::PowerCutEnv& env, const std::string& name, const std::string& text) {
        dos::File f = env.create(at(name));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f.write(text.data(), text.size()).ok());
        ASSERT_TRUE(f.sync().ok());
        ASSERT_TRUE(f.close().ok());
    }

    testsupport::TempDir root_, images_;
};

TEST_F(PowerCutEnvTest, DataAndNamesLastOnlyOnceSynced) {
    testsupport::PowerCutEnv env(root_.path(), images_.path());
    // 1: the new file synced, its name not yet.
    write(env, "D/NEW", "new");
    EXPECT_EQ(image(1), (Tree{{"D", "<dir>"}, {"D/OLD", "old"}}));
    // 2: the name synced: the file as synced.
    ASSERT_TRUE(env.sync_directory(at("D")));
    EXPECT_EQ(image(2), (Tree{{"D", "<dir>"}, {"D/NEW", "new"}, {"D/OLD", "old"}}));

    // Written again but not synced, renamed over OLD, another file deleted:
    // 3 (a sync of an unrelated file) keeps it all as it was.
    dos::File f = env.open(at("D/NEW"), dos::Access::read_write);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f.write("NEW!", 4).ok());
    ASSERT_TRUE(f.close().ok());
    ASSERT_TRUE(env.rename_file(at("D/NEW"), at("D/OLD")));
    testsupport::write_text(at("OTHER"), "x");
    ASSERT_TRUE(env.sync_file(at("OTHER")));
    EXPECT_EQ(image(3), (Tree{{"D", "<dir>"}, {"D/NEW", "new"}, {"D/OLD", "old"}}));
    // 4, 5: the directories synced: the rename lasts, with the data last synced;
    // a file never synced whose name lasts comes back empty.
    ASSERT_TRUE(env.sync_directory(at("")));
    ASSERT_TRUE(env.sync_directory(at("D")));
    EXPECT_EQ(image(5), (Tree{{"D", "<dir>"}, {"D/OLD", "new"}, {"OTHER", "x"}}));
    testsupport::write_text(at("D/LATE"), "late");
    ASSERT_EQ(env.run_child("/bin/true", {"true"}), 0);  // seen as made by a child
    ASSERT_TRUE(env.sync_directory(at("D")));
    EXPECT_EQ(image(6).at("D/LATE"), "");
    EXPECT_EQ(env.cuts(), 6);
}

TEST_F(PowerCutEnvTest, ReplacementsAreOldOrNew) {
    testsupport::PowerCutEnv env(root_.path(), images_.path());
    ASSERT_TRUE(env.write_replacing(at("D/OLD"), "new", 3));
    testsupport::write_text(at("D/.TEMP"), "temp");
    ASSERT_EQ(env.run_child("/bin/true", {"true"}), 0);
    ASSERT_TRUE(env.replace_file(at("D/.TEMP"), at("D/OTHER")));
    ASSERT_EQ(env.cuts(), 4);
    EXPECT_EQ(image(1).at("D/OLD"), "old");
    EXPECT_EQ(image(2).at("D/OLD"), "new");
    EXPECT_EQ(image(3).count("D/OTHER"), 0u);
    EXPECT_EQ(image(3).count("D/.TEMP"), 0u);
    EXPECT_EQ(image(4).at("D/OTHER"), "temp");
}

}  // namespace
