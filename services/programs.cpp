#include "services/programs.h"

#include <csignal>
#include <cstdio>

#include "dos/foreground_child.h"
#include "kit/kit.h"
#include "services/files.h"
#include "services/settings.h"
#include "services/shell.h"
#include "services/swap_exec.h"
#include "services/windows.h"

namespace weld {

namespace {

const char* const screen_save_file = "WELDSAVX.SCN";

// The command's words as one text for the swapper: a word that holds a
// blank, a quote or a backslash is quoted, so it reaches the child as one
// word.
std::string swap_command(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (i > 0)
            text += ' ';
        bool plain = w.find_first_of(" '\"\\") == std::string::npos;
        text += plain || i == 0 ? w : shell_quote(w);
    }
    return text;
}

// Starts the command's child, its output to the file when one is given, else
// on the terminal. Swapped, a child that ends with exit code 2 runs once more
// unswapped; arguments too long for a swapped child run unswapped at once.
ChildResult start_run(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                      const Command& command) {
    ChildResult run;
    if (command.words.empty())
        return run;
    const std::string& program = command.words.front();
    const std::string& output = command.output;
    std::string swapped = swap_command(command.words);
    // An archiver the user stopped with Ctrl-C or Ctrl-\ stops the program
    // with it, as the same keys would have done a moment before or after.
    auto pass_on_interrupt = [&](int code) {
        if (!output.empty() && dos::interrupted_by_user(code))
            raise(code - 128);
    };
    if (settings.swap_shell == 'Y' && swap_fits(swapped)) {
        run = swap_exec(k, env, settings, swapped, output);
        if (run.ending)
            return run;
        pass_on_interrupt(run.code & 0xFF);
        if (run.code != 2)
            return run;
        run.failure.clear();
    }
    if (output.empty())
        kit::suspend(k);
    run.code = env.run_child(program, command.words, output);
    if (output.empty())
        kit::resume(k);
    pass_on_interrupt(run.code);
    if (run.code == -1)
        run.failure = "Unable to run " + program + ": " + env.child_error();
    return run;
}

}  // namespace

int file_exists(dos::Env& env, const std::string& directory, const std::string& pattern) {
    return env.find(join(directory, pattern)).empty() ? 0 : 1;
}

Command build_argument_list(const std::string& command, const std::vector<std::string>& arguments) {
    Command run;
    run.text = command;
    for (const std::string& argument : arguments)
        run.text += " " + argument;
    // No length or word limit of its own: the system's, if ever reached,
    // is told by its name when the child cannot start.
    // A word starts at the beginning (empty when the command starts with a
    // blank) and after every run of blanks that something follows.
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = command.find(' ', pos);
        if (end == std::string::npos) {
            run.words.push_back(command.substr(pos));
            break;
        }
        run.words.push_back(command.substr(pos, end - pos));
        pos = command.find_first_not_of(' ', end);
        if (pos == std::string::npos)
            break;
    }
    for (const std::string& argument : arguments)
        run.words.push_back(argument);
    return run;
}

ChildResult run_program(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                        const Command& command) {
    if (!command.output.empty()) {
        // What an earlier child wrote is never taken for this one's output,
        // even when this one does not start.
        (void)env.delete_file(command.output);
        // The screen stays the program's (the status window shown before
        // the child starts): nothing of the child reaches it.
        kit::flush(k);
        ChildResult result = start_run(k, env, settings, command);
        return_home(env, settings.start_dir);
        return result;
    }
    kit::help_push_current(k);
    kit::push_cursor(k, 1, -1, -1, -1);
    kit::hide_mouse(k);
    // The save file is named once, so it is found again even when the child
    // leaves us in another directory.
    std::string save_path = env.current_directory();
    if (save_path.empty() || save_path.back() != '/')
        save_path += '/';
    save_path += screen_save_file;
    kit::screen_file(k, 1, save_path);
    kit::clear_screen(k, 7);
    kit::flush(k);

    ChildResult result = start_run(k, env, settings, command);

    return_home(env, settings.start_dir);
    if (env.exists(save_path)) {
        kit::screen_file(k, 0, save_path);
        // A save file the system will not delete is only left behind.
        (void)env.delete_file(save_path);
    }
    kit::pop_cursor(k);
    kit::show_mouse(k);
    kit::help_pop(k);
    return result;
}

std::vector<std::string> program_output_tail(dos::Env& env, const std::string& output,
                                             std::size_t count) {
    std::vector<std::string> lines;
    if (output.empty())
        return lines;
    dos::File file = env.open_named(output, dos::Access::read);
    if (!file)
        return lines;
    // The end of the file is enough for the last lines.
    constexpr long long tail_bytes = 8192;
    dos::IoCount end = file.seek(0, dos::Seek::end);
    long long size = end.ok() ? end.value : -1;
    if (!file.seek(size > tail_bytes ? size - tail_bytes : 0, dos::Seek::set).ok())
        return lines;
    std::string text;
    char buffer[4096];
    dos::IoCount n;
    while ((n = file.read(buffer, sizeof buffer)).ok() && n.value > 0)
        text.append(buffer, std::size_t(n.value));
    (void)file.close();  // only read
    std::string line;
    auto finish = [&] {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        line.clear();
    };
    for (char c : text) {
        if (c == '\n' || c == '\r')
            finish();
        else
            line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '.' : c;
    }
    finish();
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - long(count));
    return lines;
}

void show_program_output(kit::Kit& k, dos::Env& env, const std::string& output,
                         const std::string& title) {
    constexpr std::size_t shown_lines = 10;
    constexpr std::size_t width = 76;
    std::vector<std::string> lines = program_output_tail(env, output, shown_lines);
    if (lines.empty())
        return;
    const kit::Look& s = kit::look(k);
    int rows = int(lines.size()) + 1;
    int top = 3;
    if (!kit::open_centred_window(k, 3, top, 0, top + rows + 1, 79, s.line_style,
                                  s.error_frame_color, s.error_text_color)) {
        return;
    }
    kit::set_window_title(k, title, 2, s.error_title_color);
    for (std::size_t i = 0; i < lines.size(); ++i)
        kit::print_text_at(k, int(i), 1, s.error_text_color, lines[i].substr(0, width));
    kit::print_text_at(k, rows - 1, 1, s.error_text_color, "Press any key to continue. ");
    kit::push_mouse_mode(k, 1);
    kit::wait_key(k);
    kit::pop_mouse_mode(k);
    kit::close_window(k);
}

ChildResult run_dearchiver(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                           const std::string& directory, const std::string& packet,
                           const std::string& extra, const std::string& output) {
    std::vector<std::string> arguments = {packet, directory};
    if (!extra.empty())
        arguments.push_back(extra);
    Command command = build_argument_list(settings.dearchive_utility, arguments);
    command.output = output;
    return run_program(k, env, settings, command);
}

ChildResult run_archiver(kit::Kit& k, dos::Env& env, const ServiceSettings& settings,
                         const std::string& packet, const std::string& directory,
                         const std::string& pattern, const std::string& output) {
    Command command = build_argument_list(settings.archive_utility, {packet, directory + pattern});
    command.output = output;
    ChildResult result = run_program(k, env, settings, command);
    if (result.code != 0 && !result.ending) {
        message_box(k, command.text);
        if (!result.failure.empty())
            message_box(k, result.failure);
        else
            message_box(k, "The archive utility failed.  Result: " + std::to_string(result.code));
    }
    return result;
}

}  // namespace weld
