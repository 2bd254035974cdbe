#include "services/shell.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/kit.h"
#include "services/settings.h"
#include "services/swap_exec.h"
#include "services/text.h"

namespace weld {

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

const char* const exit_hint = "Type EXIT to return to the program.\n\n";

bool is_interpreter(dos::Env& env, const std::string& command) {
    auto comspec = env.get_env("COMSPEC");
    return (comspec && equal_nocase(command, *comspec)) || equal_nocase(command, "COMMAND.COM");
}

int interpreter_run(dos::Env& env, const std::string& command) {
    auto comspec = env.get_env("COMSPEC");
    std::string interpreter = comspec && !comspec->empty() ? *comspec : "/bin/sh";
    return env.run_child(interpreter, {interpreter, "-c", command});
}

// A plain command (no list, pipe, group or substitution outside quotes) is
// run by the interpreter in its place ("exec"): the child that has the
// terminal is the command itself, so a Ctrl-C the command takes for its own
// (a line editor's) does not end an interpreter waiting for it, which would
// report a failure for an edit that went well.
std::string in_place(const std::string& command) {
    bool quoted = false;
    for (char c : command) {
        if (c == '\'')
            quoted = !quoted;
        else if (!quoted && std::strchr(";&|()`$\n\\\"", c))
            return command;
    }
    return "exec " + command;
}

}  // namespace

int run_in_interpreter(dos::Env& env, const std::string& command) {
    if (is_interpreter(env, command)) {
        std::fputs(exit_hint, stdout);
        std::fflush(stdout);
    }
    return interpreter_run(env, command);
}

std::string text_editor_command(dos::Env& env, const std::string& configured) {
    auto blank = [](const std::string& text) {
        return text.find_first_not_of(" \t") == std::string::npos;
    };
    if (!blank(configured))
        return configured;
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        if (auto value = env.get_env(variable); value && !blank(*value))
            return *value;
    }
    return "";
}

ChildResult run_shell(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                      const std::string& command) {
    kit::help_push_current(k);
    kit::push_cursor(k, 1, -1, -1, -1);
    kit::hide_mouse(k);
    const std::string screen = "WELDSAVX.SCN";
    bool saved = kit::screen_file(k, 1, screen) == 0;
    kit::clear_screen(k, 7);
    // Swapped, a command that ends with exit code 2 runs once more through
    // the interpreter; one too long for a swapped child runs through it at once.
    ChildResult run;
    int& result = run.code;
    bool swapped = settings.swap_shell == 'Y' && swap_fits(command);
    if (swapped) {
        run =
            swap_exec(k, env, settings, command, "", is_interpreter(env, command) ? exit_hint : "");
        if (result == 2 && !run.ending) {
            kit::suspend(k);
            result =
                interpreter_run(env, is_interpreter(env, command) ? command : in_place(command));
            kit::resume(k);
        }
    } else {
        kit::suspend(k);
        result =
            run_in_interpreter(env, is_interpreter(env, command) ? command : in_place(command));
        kit::resume(k);
    }
    return_home(env, settings.start_dir);
    // The start directory holds the saved screen again; a save file the
    // system will not delete is only left behind.
    if (saved) {
        kit::screen_file(k, 0, screen);
        (void)env.delete_file(screen);
    }
    kit::pop_cursor(k);
    kit::show_mouse(k);
    kit::help_pop(k);
    return run;
}

}  // namespace weld
