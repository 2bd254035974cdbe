// The options every program takes before anything else happens: -h or
// --help and -V or --version on standard output (exit 0); "--" ends the
// options, so every argument after it is a file name; any other argument
// that starts with "-" is refused with a one-line usage on standard error
// (exit 2). A file whose name starts with "-" is reached as "./-name" or
// after "--".
#pragma once

#include <optional>
#include <string>

namespace weld {

struct ProgramText {
    const char* name;   // "weldpack"
    const char* usage;  // the command shape, without the name: "[AGENDA]"
    const char* help;   // what --help prints after the usage line
    // Options of the command's own shape, allowed as its first argument only
    // ("-a" for weldzip); empty for none. Matched without regard to case.
    const char* first_options = "";
    // Long options of the program's own ("--dry-run"), taken anywhere and
    // read by the program itself; a list that ends with nullptr, or nullptr.
    const char* const* own_options = nullptr;
};

// The release these programs belong to ("0.24").
const char* weld_version();

// Looks at the arguments in order; the first that starts with "-" decides
// (up to a "--", which is taken out of argv, argc counting one less).
// Returns the exit code when the program should end here, nothing when it
// should go on with its arguments. `operands_from`, when given, is set to the
// index of the first argument that stood after a "--" (argc when none did):
// from there on a program's own options are operands too.
std::optional<int> handle_options(int& argc, char** argv, const ProgramText& text,
                                  int* operands_from = nullptr);

// The directory of the running program's executable, with a trailing "/";
// empty when the system does not tell.
std::string running_program_directory();

}  // namespace weld
