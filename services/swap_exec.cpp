#include "services/swap_exec.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>

#include "kit/kit.h"
#include "services/files.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"
#include "swap/swapper.h"

namespace weld {

namespace {

const char* exec_error_text(int code) {
    switch (code) {
        case 1:
            return "Bad function.";
        case 2:
            return "File not found.";
        case 5:
            return "Access denied.";
        case 8:
            return "Insufficient memory.";
        case 10:
            return "Bad environment.";
        case 11:
            return "Bad format.";
        default:
            return nullptr;
    }
}

}  // namespace

std::string swap_file_name(dos::Env& env) {
    // The process's own number: every swapped child of this run uses the
    // same name.
    const int number = int(getpid() % 10000);
    char digits[8];
    char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string name = "WSWP" + std::string(4 - std::size_t(end - digits), '0');
    name.append(digits, std::size_t(end - digits));
    return join(env.current_directory(), name);
}

bool swap_fits(const std::string& command) {
    std::size_t blank = command.find(' ');
    // Only the text after the first blank counts: "ED A.TXT" needs 5 characters of room.
    return blank == std::string::npos || command.size() - blank - 1 <= swap::tail_room;
}

ChildResult swap_exec(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                      const std::string& command, const std::string& output,
                      const std::string& hint) {
    // A program that asks for a swapped run and made no machine is at fault:
    // its child never runs unswapped in its stead.
    if (!settings.machine) {
        const char* why = "Unable to swap: the program has no machine to swap out of.";
        return {-1, {}, Ending::error(why)};
    }
    swap::Machine& machine = *settings.machine;
    // A drive letter in swap_drive changes nothing: there are no drives.
    std::string swap_file = swap_file_name(env);
    return_home(env, settings.start_dir);

    std::size_t blank = command.find(' ');
    std::string program = command.substr(0, blank);
    // Why the child could not start, as the unswapped run says it.
    auto not_started = [named = program](const std::string& reason) {
        return ChildResult{-1, "Unable to run " + named + ": " + reason, {}};
    };
    std::string arguments = blank == std::string::npos ? "" : command.substr(blank + 1);
    if (!program.empty()) {
        // A program reached through a link (an installed command, an editor
        // chosen through alternatives) is found as the unswapped run finds it.
        if (auto found = find_program_file(env, program, "VORKDIR"))
            program = *found;
        else if (auto linked = env.find_program(program))
            program = *linked;
    }

    machine.child_output = output;
    if (output.empty()) {
        kit::suspend(k);
        if (!hint.empty()) {
            std::fputs(hint.c_str(), stdout);
            std::fflush(stdout);
        }
    }
    std::uint8_t exit_byte = 0;
    int status = swap::swap_run(machine, program, arguments, exit_byte, swap_file);
    machine.child_output.clear();
    if (output.empty())
        kit::resume(k);

    switch (status) {
        case swap::swap_ran:
            return {std::int8_t(exit_byte), {}, {}};
        case swap::swap_cannot_shrink:
            return {-1, {}, Ending::error("Unable to shrink DOS memory block.")};
        case swap::swap_cannot_reload:
            return {-1, {}, Ending::program_lost()};
        case swap::swap_cannot_save:
            // Nothing was changed: the program goes on.
            message_box(k, "Unable to save program.");
            return not_started("Unable to save program.");
        default:
            message_box(k, "EXEC call failed.  DOS error is: ");
            if (const char* text = exec_error_text(exit_byte)) {
                message_box(k, text);
                return not_started(text);
            }
            return {exit_byte, {}, {}};
    }
}

}  // namespace weld
