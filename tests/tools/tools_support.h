// Running the archiver commands and making archives of every kind for them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/support.h"

namespace toolstest {

struct Result {
    int code = 0;
    std::string output;  // standard output and standard error together
};

// Runs a built program of the project with the given (shell-quoted) words.
Result run_tool(const std::string& program, const std::vector<std::string>& args);
// Runs a shell command line, output and error captured together.
Result run_shell(const std::string& command);

using testsupport::Entry;
using testsupport::make_archive;
using testsupport::make_zip_bomb;

}  // namespace toolstest
