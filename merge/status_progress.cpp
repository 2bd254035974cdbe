/*
 * Shows the engine's progress as two text lines in a status window. Beginning a step opens the
 * window, and each message replaces the counts held, which are drawn only when the screen is due.
 * Stopping or finishing a step draws counts still held back, so its last message is shown even if
 * it came between two updates.
 */
#include "merge/status_progress.h"

#include <charconv>

#include "engine/qwk.h"
#include "services/windows.h"

namespace weld {

namespace {

void append_number(std::string& s, long long v) {
    // The longest 64-bit value takes 19 digits and a sign, 20 characters, so the conversion cannot
    // run out of room and `ec` needs no test.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, end);
}

}  // namespace

void StatusWindowProgress::step_begun(ProgressStep step) {
    step_ = step;
    // Counts left from an earlier step must not be drawn under the new title.
    pending_ = false;
    open_status_window(
        kit_, step == ProgressStep::unpacking ? "[ Unpacking Messages ]" : "[ Packing Messages ]");
}

void StatusWindowProgress::message_taken(const MessageCounts& counts) {
    counts_ = counts;
    pending_ = true;
    if (status_due(kit_))
        draw();
}

void StatusWindowProgress::draw() {
    if (!pending_)
        return;
    pending_ = false;
    const bool packing = step_ == ProgressStep::packing;
    // "<label>Conference: N,  Message: M,  Total: T  Dupes: D" and the
    // session's totals, each followed by blanks that clear a longer line.
    std::string& line = line_;
    line.assign(packing ? "Packing " : "");
    line += "Conference: ";
    append_number(line, counts_.conference);
    line += ",  Message: ";
    line += copy_field(counts_.number.data(), counts_.number.size());
    line += ",  Total: ";
    append_number(line, int(counts_.conference_total));
    line += "  Dupes: ";
    append_number(line, int(counts_.conference_dupes));
    line.append(packing ? 10 : 6, ' ');
    status_text(kit_, line);
    line.assign("This merge session:  Total: ");
    append_number(line, int(counts_.run_total));
    line += "  Dupes: ";
    append_number(line, int(counts_.run_dupes));
    line.append(packing ? 11 : 0, ' ');
    status_text2(kit_, line);
}

// Leaves the window open with the final counts in it; only step_done closes it.
void StatusWindowProgress::step_stopped() {
    draw();
}

void StatusWindowProgress::step_done() {
    draw();
    close_status_window(kit_);
}

}  // namespace weld
