// Start-up services: allocation failure, the heap check, finding the
// programs' own files, checking configured directories, and today's day
// number (day numbers themselves are in dates.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "dos/env.h"
#include "formats/status.h"
#include "services/dates.h"

namespace weld {

// The guard block of the heap check: written at start, checked when the
// windows start. The program's main owns it; one never prepared holds no
// block, and every check of it passes.
class HeapGuard {
  public:
    HeapGuard() = default;
    HeapGuard(const HeapGuard&) = delete;
    HeapGuard& operator=(const HeapGuard&) = delete;

    // Installs the program's way out when memory runs out
    // (Ending::out_of_memory; it does not return) as the new-handler, and
    // the block filled with 0x5A, whose own allocation failing takes the
    // same way out.
    void prepare(std::new_handler out_of_memory);
    // A failure "Memory corrupted! <label>" unless the block is intact.
    Status check(const std::string& label) const;

  private:
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    std::unique_ptr<std::uint8_t, Free> block_;
};

// A name holding '/' must exist where it points; a bare name is looked for in
// the current directory, then in each PATH directory. Full path or nothing.
std::optional<std::string> search_file(dos::Env& env, const std::string& name);
// search_file, then the directory named by the environment variable, then
// each PATH directory again.
std::optional<std::string> find_program_file(dos::Env& env, const std::string& name,
                                             const std::string& variable);

// A help file: find_program_file with WELDDIR, then the program's own
// directory (a build tree), then "../share/weldpack/" beside it (an
// installation: PREFIX/bin/weldpack reads PREFIX/share/weldpack/WELDPACK.HLP).
// `program_dir` ends in "/"; by default the running program's directory.
std::optional<std::string> find_help_file(dos::Env& env, const std::string& name);
std::optional<std::string> find_help_file(dos::Env& env, const std::string& name,
                                          const std::string& program_dir);

// Why the configured directory cannot be used, as the programs print it;
// empty when it is usable.
std::string check_directory(dos::Env& env, const std::string& path);

// Whether a program that works only in windows can start here: when the
// terminal cannot be drawn on (`unusable` tells why: standard input or
// output not a terminal, TERM unset, "dumb" or unknown) it says so on
// standard error, naming what else it could be given (`instead`, empty for
// nothing), and false is returned.
bool can_open_windows(const char* program, const char* instead, const std::string& unusable);

// The day number of the Env's today.
std::uint16_t today_day_number(dos::Env& env);

}  // namespace weld
