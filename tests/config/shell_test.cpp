/*
 * Checks that shell_quote keeps a path one word for the command interpreter, and what
 * run_in_interpreter returns and prints. The fixture unsets COMSPEC before each test, so a value
 * from the surrounding environment cannot change the outcome, and puts it back afterwards. Tests
 * set it themselves where the choice of interpreter matters.
 */
#include "services/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/support.h"
#include "tests/support/system_env.h"

namespace weld {
namespace {

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* c = getenv("COMSPEC"))
            saved_ = c;
        // The text getenv returned may not outlive this call, so saved_ has to hold a copy by now.
        unsetenv("COMSPEC");
    }
    void TearDown() override {
        if (saved_)
            setenv("COMSPEC", saved_->c_str(), 1);
        else
            unsetenv("COMSPEC");
    }
    // Without a value COMSPEC was not set at all, which is not the same as set to empty text.
    std::optional<std::string> saved_;
};

TEST_F(ShellTest, QuotedPathIsOneWordWhateverItHolds) {
    testsupport::TempDir tmp;
    // Names a packet could choose: none of them may run anything.
    const char* names[] = {"plain.NMS",           "a b.NMS",
                           "x;touch HACKED.NMS",  "$(touch HACKED)",
                           "it's `touch HACKED`", "a'b\"c.NMS"};
    for (const char* name : names) {
        std::string path = tmp.file(name);
        // printf %s joins split words with nothing between them: unquoted, "a b.NMS" would end in
        // "ab.NMS" and fail the comparison.
        int rc =
            run_in_interpreter(testsupport::system_env(), "printf %s " + shell_quote(path) + " > " +
                                                              shell_quote(tmp.file("out")));
        EXPECT_EQ(rc, 0) << name;
        EXPECT_EQ(testsupport::read_text(tmp.file("out")), path) << name;
    }
    EXPECT_FALSE(testsupport::read_text(tmp.file("HACKED")).size() > 0);
    EXPECT_EQ(run_in_interpreter(testsupport::system_env(),
                                 "ls " + shell_quote(tmp.file("HACKED")) + " 2>/dev/null"),
              2);
}

TEST_F(ShellTest, ResultIsTheExitCodeAndHintOnlyForTheInterpreter) {
    EXPECT_EQ(run_in_interpreter(testsupport::system_env(), "exit 3"), 3);
    // An empty editor gives a blank and the path: the file is no command.
    testsupport::TempDir tmp;
    testsupport::write_text(tmp.file("X.NMS"), "ALL\r\n");
    EXPECT_NE(run_in_interpreter(testsupport::system_env(),
                                 " " + shell_quote(tmp.file("X.NMS")) + " 2>/dev/null"),
              0);

    setenv("COMSPEC", "/bin/sh", 1);
    testing::internal::CaptureStdout();
    // Matched without regard to case (here no such file: nothing waits for input).
    run_in_interpreter(testsupport::system_env(), "/BIN/SH 2>/dev/null");
    // With a redirection the command is more than the interpreter's bare name, so no hint is
    // expected.
    run_in_interpreter(testsupport::system_env(), "command.com 2>/dev/null");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    run_in_interpreter(testsupport::system_env(), "/BIN/SH");
    run_in_interpreter(testsupport::system_env(), "command.com");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Type EXIT to return to the program.\n\nType EXIT to return to the program.\n\n");
    testing::internal::CaptureStdout();
    run_in_interpreter(testsupport::system_env(), "true");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // An interpreter that cannot be started gives -1, which no exit code (0 to 255) can be.
    setenv("COMSPEC", "/nonexistent/shell", 1);
    EXPECT_EQ(run_in_interpreter(testsupport::system_env(), "true"), -1);
}

}  // namespace
}  // namespace weld
