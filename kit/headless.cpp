// The headless back end: keys and clicks from a script, the screen kept
// for tests to read.
#include <algorithm>

#include "dos/env.h"
#include "kit/kit.h"

namespace kit {

// The clock may be null, in which case delay returns at once. Fewer rows than the minimum are
// raised to it.
HeadlessBackend::HeadlessBackend(std::vector<Event> script, dos::Env* clock, int rows)
    : script_(std::move(script)), clock_(clock), rows_(std::max(rows, min_screen_rows)) {}

void HeadlessBackend::flush(const std::vector<Cell>& cells, const CursorShape& cursor) {
    // A new size forgets the old picture, so the count starts from zeroed cells.
    if (shown_.size() != cells.size())
        shown_.assign(cells.size(), Cell{0, 0});
    int changes = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!(shown_[i] == cells[i])) {
            shown_[i] = cells[i];
            ++changes;
        }
    }
    cursor_ = cursor;
    last_changes_ = changes;
    ++flushes_;
}

// Ignores the time limit. on_wait gets the number of waits before this one, so the first call
// passes 0. An exhausted script answers with Esc, which lets loops that leave on Esc finish.
std::optional<Event> HeadlessBackend::next_event(int) {
    if (on_wait)
        on_wait(waits_);
    ++waits_;
    if (next_ < script_.size())
        return script_[next_++];
    ran_dry_ = true;
    return Event::key_event(key::Esc);
}

int HeadlessBackend::read_raw_key() {
    if (on_wait)
        on_wait(waits_);
    ++waits_;
    while (next_ < script_.size()) {
        // Clicks and other events met on the way are used up, not kept for next_event.
        const Event& e = script_[next_++];
        if (e.kind == Event::Kind::key)
            return e.code;
    }
    ran_dry_ = true;
    return key::Esc;
}

void HeadlessBackend::delay(std::uint32_t ticks) {
    if (clock_)
        clock_->wait_ticks(ticks);
}

}  // namespace kit
