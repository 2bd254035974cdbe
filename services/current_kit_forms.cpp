// The services' forms that act on the current kit, each the form handed the
// kit on *kit::current(); they go once every caller hands its kit.
#include <memory>

#include "dos/env.h"
#include "kit/kit.h"
#include "services/choose_file.h"
#include "services/desktop.h"
#include "services/files.h"
#include "services/programs.h"
#include "services/shell.h"
#include "services/swap_exec.h"
#include "services/windows.h"

namespace weld {

namespace {

// Does the work on the current kit; with none there (a set-up without a
// screen), on a headless kit of its own, as the kit's forms on the current
// kit do.
template <class Work>
auto on_current_kit(Work&& work) {
    if (kit::Kit* k = kit::current())
        return work(*k);
    kit::Kit stand_in(dos::system_env(), std::make_unique<kit::HeadlessBackend>());
    return work(stand_in);
}

}  // namespace

// The lambda passes a Kit first, which selects the overload taking a kit; without that argument
// the call would come back to this function and recurse without end. The same holds for the other
// forms below.
void message_box(const std::string& text) {
    return on_current_kit([&](kit::Kit& k) { return message_box(k, text); });
}

// `prompt` is a non-const reference handed straight through, so callers need a named string, not a
// temporary.
char ask_yes_no(std::string& prompt, char default_answer, int help_category) {
    return on_current_kit(
        [&](kit::Kit& k) { return ask_yes_no(k, prompt, default_answer, help_category); });
}

std::string make_question(const std::string& question) {
    return on_current_kit([&](kit::Kit& k) { return make_question(k, question); });
}

void open_status_window(const std::string& title) {
    return on_current_kit([&](kit::Kit& k) { return open_status_window(k, title); });
}

void status_text(const std::string& text) {
    return on_current_kit([&](kit::Kit& k) { return status_text(k, text); });
}

void status_text2(const std::string& text) {
    return on_current_kit([&](kit::Kit& k) { return status_text2(k, text); });
}

bool status_due() {
    return on_current_kit([](kit::Kit& k) { return status_due(k); });
}

void close_status_window() {
    return on_current_kit([](kit::Kit& k) { return close_status_window(k); });
}

void paint_desktop() {
    return on_current_kit([](kit::Kit& k) { return paint_desktop(k); });
}

void show_title_screen(const std::string& name) {
    return on_current_kit([&](kit::Kit& k) { return show_title_screen(k, name); });
}

int choose_file(const std::string& title, std::string& buffer, const std::string& directory,
                const std::string& extension, int help_category, const std::string& bbs_id) {
    return on_current_kit([&](kit::Kit& k) {
        return choose_file(k, title, buffer, directory, extension, help_category, bbs_id);
    });
}

Status copy_files(dos::Env& env, const std::string& from, const std::string& to,
                  const std::string& pattern) {
    return on_current_kit([&](kit::Kit& k) { return copy_files(k, env, from, to, pattern); });
}

// The ChildResult goes back whole: a failure text or an `ending` is not acted on here, so the
// caller has to look at both.
ChildResult run_program(dos::Env& env, const ServiceSettings& settings, const Command& command) {
    return on_current_kit([&](kit::Kit& k) { return run_program(k, env, settings, command); });
}

void show_program_output(dos::Env& env, const std::string& output, const std::string& title) {
    return on_current_kit([&](kit::Kit& k) { return show_program_output(k, env, output, title); });
}

// The directory comes before the packet here, but after it in run_archiver. All are strings, so a
// swapped pair still compiles.
ChildResult run_dearchiver(dos::Env& env, const ServiceSettings& settings,
                           const std::string& directory, const std::string& packet,
                           const std::string& extra, const std::string& output) {
    return on_current_kit([&](kit::Kit& k) {
        return run_dearchiver(k, env, settings, directory, packet, extra, output);
    });
}

ChildResult run_archiver(dos::Env& env, const ServiceSettings& settings, const std::string& packet,
                         const std::string& directory, const std::string& pattern,
                         const std::string& output) {
    return on_current_kit([&](kit::Kit& k) {
        return run_archiver(k, env, settings, packet, directory, pattern, output);
    });
}

ChildResult run_shell(dos::Env& env, const ServiceSettings& settings, const std::string& command) {
    return on_current_kit([&](kit::Kit& k) { return run_shell(k, env, settings, command); });
}

// The four strings are told apart by position alone: home, command, output, hint. Keep that order
// the same in the kit's form.
ChildResult swap_exec(dos::Env& env, const std::string& home, const std::string& command,
                      const std::string& output, const std::string& hint) {
    return on_current_kit(
        [&](kit::Kit& k) { return swap_exec(k, env, home, command, output, hint); });
}

}  // namespace weld
