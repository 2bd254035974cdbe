#include "merge/status_progress.h"

#include "services/windows.h"

namespace weld {

void StatusWindowProgress::begin(const std::string& title) {
    open_status_window(title);
}

void StatusWindowProgress::line(int n, const std::string& text) {
    if (n == 0)
        status_text(text);
    else
        status_text2(text);
}

bool StatusWindowProgress::due() {
    return status_due();
}

void StatusWindowProgress::end() {
    close_status_window();
}

}  // namespace weld
