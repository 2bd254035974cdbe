// The modes of what the archiver commands write: a new file takes the umask,
// a file written over keeps its own mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/tools/tools_support.h"

namespace fs = std::filesystem;
using testsupport::shell_quote;
using testsupport::TempDir;
using testsupport::write_text;

namespace {

// Returns the permission bits with the set-ID and sticky bits, or -1 when stat fails. No case
// expects -1, so a file the tool never wrote fails the comparison.
int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(ArchiverModes, NewFilesTakeTheUmaskFilesWrittenOverKeepTheirMode) {
    struct Case {
        const char* tool;
        int before;  // the mode of the file written, -1: none there
        const char* mask;
        int after;
    };
    // A new file starts from 0666 less the umask: 022 gives 0644, 077 gives 0600. The rows with a
    // mode before are chosen so that a fresh file would differ: 0600 under 022 would turn into
    // 0644, and 0640 under 077 into 0600.
    const Case cases[] = {
        {"weldzip", -1, "022", 0644},     {"weldzip", -1, "077", 0600},
        {"weldzip", 0600, "022", 0600},   {"weldzip", 0640, "077", 0640},
        {"weldunzip", -1, "022", 0644},   {"weldunzip", -1, "077", 0600},
        {"weldunzip", 0600, "022", 0600}, {"weldunzip", 0640, "077", 0640},
    };
    TempDir t;
    fs::create_directory(t.file("src"));
    write_text(t.file("src/MESSAGES.DAT"), "messages");
    ASSERT_EQ(
        toolstest::run_tool("weldzip", {"-a", t.file("SOURCE.QWK"), t.dir() + "src/*.*"}).code, 0);
    for (const Case& c : cases) {
        const bool zip = std::string(c.tool) == "weldzip";
        const std::string written = t.file(zip ? "P.QWK" : "out/MESSAGES.DAT");
        fs::remove_all(t.file("out"));
        fs::remove(t.file("P.QWK"));
        fs::create_directory(t.file("out"));
        if (c.before >= 0) {
            if (zip)
                fs::copy_file(t.file("SOURCE.QWK"), written);
            else
                write_text(written, "old");
            // The mode is set after the file is made, and chmod ignores the umask, so the test's
            // own umask has no say in it.
            chmod(written.c_str(), mode_t(c.before));
        }
        const std::string words =
            zip ? "-a " + shell_quote(written) + " " + shell_quote(t.dir() + "src/*.*")
                : "-o " + shell_quote(t.file("SOURCE.QWK")) + " " + shell_quote(t.dir() + "out/");
        // The umask is set in the child shell, so it reaches the tool and leaves the test process
        // as it was. The pattern in the words is quoted, so weldzip and not the shell expands it.
        auto r =
            toolstest::run_shell("umask " + std::string(c.mask) + " && " +
                                 shell_quote(testsupport::bin_dir() + "/" + c.tool) + " " + words);
        ASSERT_EQ(r.code, 0) << c.tool << " " << r.output;
        EXPECT_EQ(mode_of(written), c.after)
            << c.tool << " mode before " << std::oct << c.before << ", umask " << c.mask;
    }
}

}  // namespace
