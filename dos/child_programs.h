// Child programs: found along PATH and run, waited for.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dos {

// Starts `program` with `args` (args[0] is the program name shown to the
// child) and waits. A program without '/' is looked for in the current
// directory, then along PATH, then in the directory of the running program.
// With an `output` file the child's standard output and error go there (the
// file created or emptied) and its standard input is /dev/null; without one
// it shares the program's. Returns the exit code, 128 + signal when the
// child was killed, or -1 when it could not be started (child_error() then
// says why).
int run_child(const std::string& program, const std::vector<std::string>& args,
              const std::string& output = "");
// Why the last run_child gave -1: "not found", or the system's text.
const std::string& child_error();
// Where run_child would find `program`, or nothing.
std::optional<std::string> find_program(const std::string& program);

}  // namespace dos
