/*
 * Turns the per-conference tallies of a merge into a table of fixed-width text lines and shows
 * such a table in a scrolling window. summary_lines builds the heading, the conference rows and
 * the totals in one pass over the map, with columns and line_of giving rows and totals the same
 * layout. show_summary_window knows the table only by position: first line heading, last line
 * totals, the rest scrolls. It keeps no state between calls and returns once a key that does not
 * scroll is pressed.
 */
#include "merge/merge_summary.h"

#include <algorithm>

#include "kit/kit.h"
#include "services/settings.h"

namespace weld {

namespace {

constexpr int kHelpCategory = 24;
// Six characters and a blank: the longest fixed headings, such as "Before" and "No cfg", still
// stand apart from their neighbours.
constexpr std::size_t kNumberWidth = 7;
constexpr std::size_t kConferenceWidth = 5;

// Text wider than the column is left whole, not cut, so a count of eight digits shifts the rest of
// its line to the right.
std::string right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The counts of one line, in column order after the conference; the votes
// only when the merge kept any.
std::vector<std::uint32_t> columns(const ConferenceTally& t, std::size_t sources, bool votes) {
    std::vector<std::uint32_t> v;
    // Slot 0 of `read` is the destination, slots 1 and up the sources; a slot the tally lacks
    // counts as 0, so rows stay equally long.
    v.push_back(t.read.empty() ? 0 : t.read[0]);
    for (std::size_t i = 1; i <= sources; ++i)
        v.push_back(i < t.read.size() ? t.read[i] : 0);
    v.push_back(t.kept);
    if (votes)
        v.push_back(t.votes);
    // This order must match the heading names "Old" to "Other" in summary_lines.
    for (std::uint32_t n :
         {t.too_old, t.names, t.maximum, t.duplicates, t.not_configured, t.flagged})
        v.push_back(n);
    return v;
}

std::string line_of(const std::string& first, const std::vector<std::uint32_t>& counts) {
    std::string line = right(first, kConferenceWidth);
    for (std::uint32_t n : counts)
        line += right(std::to_string(n), kNumberWidth);
    return line;
}

}  // namespace

std::vector<std::string> summary_lines(const std::map<int, ConferenceTally>& tallies,
                                       std::size_t sources) {
    // Vote and poll records are counted apart, so that Kept is what a reader
    // shows; their column is there when there are any.
    const bool votes = std::any_of(tallies.begin(), tallies.end(),
                                   [](const auto& entry) { return entry.second.votes > 0; });
    std::vector<std::string> lines;
    std::string heading = right("Conf", kConferenceWidth) + right("Before", kNumberWidth);
    for (std::size_t i = 1; i <= sources; ++i)
        heading += right(sources == 1 ? "Source" : "Src " + std::to_string(i), kNumberWidth);
    heading += right("Kept", kNumberWidth);
    if (votes)
        heading += right("Votes", kNumberWidth);
    for (const char* name : {"Old", "Names", "Max", "Dupes", "No cfg", "Other"})
        heading += right(name, kNumberWidth);
    lines.push_back(heading);
    // Before, Kept and the six drop reasons make 8 columns besides the sources, Votes a ninth. A
    // column added to columns() must be added here too, or the sum below writes past the end.
    std::vector<std::uint32_t> totals(sources + (votes ? 9 : 8), 0);
    for (const auto& [conference, tally] : tallies) {
        std::vector<std::uint32_t> counts = columns(tally, sources, votes);
        for (std::size_t i = 0; i < counts.size(); ++i)
            totals[i] += counts[i];
        lines.push_back(line_of(std::to_string(conference), counts));
    }
    lines.push_back(line_of("Total", totals));
    return lines;
}

void show_summary_window(kit::Kit& k, const std::vector<std::string>& lines,
                         const std::string& note) {
    if (lines.empty())
        return;
    const kit::Look& s = kit::look(k);
    std::size_t width = 0;
    for (const std::string& line : lines)
        width = std::max(width, line.size());
    width = std::max(width, note.size());
    // The screen limit is applied last, so it wins over a long note, which is then cut.
    width = std::min<std::size_t>(std::max<std::size_t>(width, 40), kit::screen_cols - 4);
    const int note_rows = note.empty() ? 0 : 1;
    // The heading stays; the conferences scroll below it; the totals and the
    // closing line stay at the foot.
    const int body = int(lines.size()) - 2;
    // With 40 conferences, a note and 25 screen rows, 16 are shown and `top` runs from 0 to 24.
    const int shown = std::min(body, kit::screen_rows(k) - 8 - note_rows);
    const int rows = shown + 3 + note_rows;  // heading, body, totals, note, closing line
    if (!kit::open_centred_window(k, 3, 0, 0, rows + 1, int(width) + 3, s.line_style, s.frame_color,
                                  s.text_color)) {
        kit::kit_fatal(k);
    }
    kit::set_window_title(k, "[ Merge Summary ]", 2, s.title_color);
    kit::help_push(k, kHelpCategory);
    kit::push_mouse_mode(k, 1);
    // Padding to the full width makes each redraw cover what the row held before scrolling.
    auto cut = [&](const std::string& line) {
        std::string text = line.substr(0, width);
        return text + std::string(width - text.size(), ' ');
    };
    int top = 0;
    for (;;) {
        kit::print_text_at(k, 0, 1, s.title_color, cut(lines.front()));
        for (int i = 0; i < shown; ++i)
            kit::print_text_at(k, 1 + i, 1, s.text_color, cut(lines[std::size_t(1 + top + i)]));
        kit::print_text_at(k, shown + 1, 1, s.title_color, cut(lines.back()));
        if (note_rows)
            kit::print_text_at(k, shown + 2, 1, s.text_color, cut(note));
        std::string closing = body > shown ? "Arrows, PgUp, PgDn scroll; any other key continues. "
                                           : "Press any key to continue. ";
        kit::print_text_at(k, shown + 2 + note_rows, 1, s.text_color, cut(closing));
        int key = kit::wait_key(k);
        const int last_top = body - shown;
        if (key == kit::key::Up)
            top = std::max(0, top - 1);
        else if (key == kit::key::Down)
            top = std::min(last_top, top + 1);
        else if (key == kit::key::PgUp)
            top = std::max(0, top - shown);
        else if (key == kit::key::PgDn)
            top = std::min(last_top, top + shown);
        else if (key == kit::key::Home)
            top = 0;
        else if (key == kit::key::End)
            top = last_top;
        else
            break;
    }
    kit::pop_mouse_mode(k);
    kit::help_pop(k);
    kit::close_window(k);
}

}  // namespace weld
