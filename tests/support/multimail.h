// A real offline reader opens a packet: Debian's MultiMail (`mm`) runs in
// tmux under a throw-away HOME, opens a copy of the packet and the tests read
// its area list. MultiMail trusts the index files, so its counts are the
// indexes' record counts; check MESSAGES.DAT itself as well.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// True when the `mm` program and tmux can be run.
bool multimail_available();

struct MultiMailArea {
    std::string area;  // the conference number, "PERS" or "REPLY"
    std::string description;
    int total = 0;  // "." counts as 0
    int unread = 0;
};

struct MultiMailView {
    bool opened = false;  // the area list came up
    std::vector<MultiMailArea> areas;
    std::string screen;  // as captured, for failure messages

    // Conference number -> total, for the numbered areas.
    std::map<int, int> totals() const;
    // The Personal area's total, or nothing when it is not listed.
    std::optional<int> personal() const;
};

// Opens a copy of `packet` (its name is kept) in MultiMail with every area
// shown and reads the area list. `scratch` receives the HOME and the copy.
MultiMailView multimail_open(const std::string& packet, const std::string& scratch);

}  // namespace testsupport

#define WELD_REQUIRE_MULTIMAIL()                                                             \
    do {                                                                                     \
        if (!testsupport::multimail_available())                                             \
            GTEST_SKIP() << "MultiMail (mm) or tmux not found: offline reader test skipped"; \
    } while (0)
