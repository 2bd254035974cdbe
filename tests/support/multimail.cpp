#include "tests/support/multimail.h"

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/support.h"
#include "tests/support/tmux_harness.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Enough rows for the area list of a packet with well over a hundred
// conferences, so nothing has to be scrolled.
constexpr int kRows = 200;

TmuxOptions reader_options(const std::string& home) {
    TmuxOptions o;
    o.working_dir = home;
    o.env = {{"HOME", home}, {"EDITOR", "true"}};
    o.rows = kRows;
    return o;
}

// The first run writes .mmailrc and the mail folders, asks whether to edit
// the file, and shows the packet list; it is answered and left.
bool first_run(const std::string& home) {
    TmuxSession s({"mm"}, reader_options(home));
    if (!s.started() || !s.wait_for("Edit .mmailrc now?"))
        return false;
    s.type("n");
    s.key("Enter");
    if (s.wait_for("Q: Quit")) {
        s.key("q");
        if (s.wait_for("really want to quit"))
            s.key("Enter");
        s.wait_exit(3000);
    }
    return fs::exists(home + "/.mmailrc");
}

// Sets the options a test needs: no colours, mouse or clock, and every area
// and letter listed.
void set_options(const std::string& rc_path) {
    const std::map<std::string, std::string> wanted = {
        {"UseColors", "No"}, {"Mouse", "No"},       {"ClockMode", "Off"},
        {"AreaMode", "All"}, {"LetterMode", "All"}, {"BackFill", "No"},
    };
    std::istringstream in(read_text(rc_path));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        auto colon = line.find(':');
        if (colon != std::string::npos && line[0] != '#') {
            auto it = wanted.find(line.substr(0, colon));
            if (it != wanted.end())
                line = it->first + ": " + it->second;
        }
        out += line + "\n";
    }
    write_text(rc_path, out);
}

std::vector<MultiMailArea> parse_areas(const std::string& screen) {
    // "│ │*  4017  Name of the area      434     434  │ │": the flag column,
    // the area, its description, total and unread, and two frame columns.
    static const std::regex row(
        R"(^.*?\*?\s+(REPLY|PERS|\d+)\s{2}(.*?)\s+(\d+|\.)\s+(\d+|\.)\s+\S+\s+\S+\s*$)");
    auto number = [](const std::string& s) { return s == "." ? 0 : std::stoi(s); };
    std::vector<MultiMailArea> areas;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            areas.push_back({m[1], m[2], number(m[3]), number(m[4])});
    }
    return areas;
}

}  // namespace

bool multimail_available() {
    static const bool found = tmux_available() && run_command("command -v mm >/dev/null 2>&1") == 0;
    return found;
}

std::map<int, int> MultiMailView::totals() const {
    std::map<int, int> out;
    for (const auto& a : areas)
        if (!a.area.empty() && std::isdigit(static_cast<unsigned char>(a.area[0])))
            out[std::stoi(a.area)] = a.total;
    return out;
}

std::optional<int> MultiMailView::personal() const {
    for (const auto& a : areas)
        if (a.area == "PERS")
            return a.total;
    return std::nullopt;
}

MultiMailView multimail_open(const std::string& packet, const std::string& scratch) {
    static int n = 0;
    MultiMailView view;
    const std::string home = scratch + "/mmhome" + std::to_string(++n);
    fs::create_directories(home + "/packets");
    if (!first_run(home))
        return view;
    set_options(home + "/.mmailrc");
    // MultiMail writes its read markers into the packet it opens.
    const std::string copy = home + "/packets/" + fs::path(packet).filename().string();
    fs::copy_file(packet, copy, fs::copy_options::overwrite_existing);

    TmuxSession s({"mm", copy}, reader_options(home));
    if (!s.started() || !s.wait_for("Area#") || !s.wait_for(" Name: "))
        return view;
    view.screen = s.screen();
    view.areas = parse_areas(view.screen);
    view.opened = !view.areas.empty();
    return view;
}

}  // namespace testsupport
