// A whole agenda merge with Info-ZIP's zip and unzip, through the two
// wrappers the help of the Utilities form gives (read from the help file, so
// the text users copy is the one tested).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "formats/control_record.h"
#include "tests/merge/agenda_packets_helper.h"
#include "tests/merge/agenda_sandbox_helper.h"
#include "tests/support/support.h"

using namespace mergetest;

namespace {

// The scripts of the help text: each "#!/bin/sh" line with the line after it.
std::vector<std::string> wrappers_in_help() {
    const std::string help =
        testsupport::read_text(testsupport::source_dir() + "/help/WELDTUNE.HLP");
    std::vector<std::string> scripts;
    for (std::size_t at = 0; (at = help.find("   #!/bin/sh\n", at)) != std::string::npos;) {
        std::size_t second = at + std::string("   #!/bin/sh\n").size();
        std::size_t end = help.find('\n', second);
        scripts.push_back("#!/bin/sh\n" + help.substr(second + 3, end - second - 3) + "\n");
        at = end;
    }
    return scripts;
}

TEST(SystemArchivers, InfoZipThroughTheWrappersOfTheHelp) {
    if (testsupport::run_command("command -v zip >/dev/null && command -v unzip >/dev/null") != 0)
        GTEST_SKIP() << "Info-ZIP's zip and unzip are not installed";
    const auto scripts = wrappers_in_help();
    ASSERT_EQ(scripts.size(), 2u);
    Sandbox s;
    for (const auto& [name, script] :
         {std::pair<std::string, std::string>{"qwkzip", scripts[0]}, {"qwkunzip", scripts[1]}}) {
        testsupport::write_text(s.t.file(name), script);
        chmod(s.t.file(name).c_str(), 0755);
    }
    // The commands of WELDPACK.CTL, found in the current directory.
    auto ctl = testsupport::read_bytes(s.t.file("WELDPACK.CTL"));
    weld::CtlRecord r;
    std::copy(ctl.begin(), ctl.end(), r.bytes().begin());
    r.set_text(weld::CtlRecord::kArchiveUtility, weld::CtlRecord::kCommandWidth, "qwkzip");
    r.set_text(weld::CtlRecord::kDearchiveUtility, weld::CtlRecord::kCommandWidth, "qwkunzip");
    testsupport::write_bytes(s.t.file("WELDPACK.CTL"),
                             testsupport::Bytes(r.bytes().begin(), r.bytes().end()));

    RunResult run = s.run(kOneSourceJob);
    ASSERT_EQ(run.code, 0) << run.err << s.log();
    EXPECT_EQ(s.log(), one_source_job_log() + s.kept_line());
    EXPECT_FALSE(s.exists("SOURCE/ONE.QWK"));
    auto out = s.merged();
    EXPECT_EQ(numbers_of(out, 1), range(1, 8));
    EXPECT_EQ(numbers_of(out, 2), range(1, 4));
    expect_sound(out);
    // Made by zip: unzip reads it as well.
    EXPECT_EQ(testsupport::run_command("unzip -tqq " +
                                       testsupport::shell_quote(s.t.file("DEST/DEMO.QWK"))),
              0);
}

}  // namespace
