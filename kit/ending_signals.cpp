/*
 * One handler serves all the signals caught here: it works from the shared signal_restore, then
 * sends the signal again under its default action. catch_ending_signals installs it for the whole
 * list, while note_on_signal stores a note and installs it only where a signal still has its
 * default action. SignalsHeld blocks the asked-for endings while the note is rewritten, so none of
 * them finds it half done.
 */
#include "kit/ending_signals.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "kit/kit.h"

namespace kit {

namespace detail {

SignalRestore signal_restore;

namespace {

constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGSEGV,
                                  SIGBUS, SIGFPE, SIGABRT, SIGILL};
// The ones a user or the system sends to end a program on purpose.
constexpr int asked_endings[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

void restore_and_reraise(int sig) {
    if (signal_restore.armed) {
        // Cleared before the work starts, so a different signal that interrupts this handler does
        // not do the terminal's part again.
        signal_restore.armed = 0;
        ssize_t n = write(STDOUT_FILENO, signal_restore.leave, signal_restore.leave_size);
        (void)n;
        if (signal_restore.have_modes)
            tcsetattr(STDIN_FILENO, TCSANOW, &signal_restore.user_modes);
        if (signal_restore.file[0])
            unlink(signal_restore.file);
    }
    if (signal_restore.note_size) {
        ssize_t n = write(STDERR_FILENO, signal_restore.note, signal_restore.note_size);
        (void)n;
        signal_restore.note_size = 0;
    }
    // Without the default action back in place, raise would lead here again. The signal is blocked
    // while its handler runs, so it takes effect on return.
    signal(sig, SIG_DFL);
    raise(sig);
}

void catch_signal(int sig) {
    struct sigaction act {};
    act.sa_handler = restore_and_reraise;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
}

}  // namespace

void catch_ending_signals() {
    for (int sig : ending_signals)
        catch_signal(sig);
}

}  // namespace detail

using detail::signal_restore;

void note_on_signal(const std::string& line) {
    SignalsHeld held;
    signal_restore.note_size = 0;
    if (line.empty())
        return;
    std::string text = line.back() == '\n' ? line : line + "\n";
    text.resize(std::min(text.size(), sizeof signal_restore.note));
    std::memcpy(signal_restore.note, text.data(), text.size());
    signal_restore.note_size = text.size();
    // Without a terminal nobody has caught these yet: the note is said all
    // the same. A signal the program was started ignoring stays ignored.
    for (int sig : detail::asked_endings) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler == SIG_DFL)
            detail::catch_signal(sig);
    }
}

SignalsHeld::SignalsHeld() {
    sigset_t endings;
    sigemptyset(&endings);
    for (int sig : detail::asked_endings)
        sigaddset(&endings, sig);
    sigprocmask(SIG_BLOCK, &endings, &old_);
}

SignalsHeld::~SignalsHeld() {
    // Puts the saved mask back instead of unblocking, so signals that were blocked before stay
    // blocked, as with one holder inside another.
    sigprocmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace kit
