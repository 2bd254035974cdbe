/*
 * Puts together shell command lines for the built programs, quoting each word, and runs them with
 * standard error folded into the output that is captured.
 */
#include "tests/tools/tools_support.h"

namespace toolstest {

Result run_shell(const std::string& command) {
    Result r;
    r.code = testsupport::run_command(command + " 2>&1", &r.output);
    return r;
}

Result run_tool(const std::string& program, const std::vector<std::string>& args) {
    std::string command = testsupport::shell_quote(testsupport::bin_dir() + "/" + program);
    for (const auto& a : args)
        command += " " + testsupport::shell_quote(a);
    return run_shell(command);
}

}  // namespace toolstest
