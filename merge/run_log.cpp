#include "merge/run_log.h"

#include <cstdio>

namespace weld {

int open_log(dos::Env& env, const std::string& path) {
    if (path.empty())
        return -1;
    const std::string name = env.creation_path(path);
    // Appended to, so that the entries of two runs logging to one file
    // follow each other, never one over the other; a new log is made only
    // where no other run made one meanwhile. A new log is the user's alone,
    // as the packets it tells of; an existing one keeps its mode.
    int h = env.open_file(name, dos::Access::append);
    if (h < 0 && !env.exists(name)) {
        int made = env.create_exact(name, 0600);
        if (made >= 0)
            env.close_file(made);  // nothing written
        h = env.open_file(name, dos::Access::append);
    }
    return h;
}

void log_text(RunState& state, const std::string& text) {
    if (state.log_handle < 0) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    std::string dos_text;
    for (char c : text) {
        if (c == '\n')
            dos_text += '\r';
        dos_text += c;
    }
    if (state.os().write_file(state.log_handle, dos_text.data(), dos_text.size()) !=
        long(dos_text.size())) {
        // A full disk or a failing device: the entry goes to standard error
        // rather than nowhere.
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace weld
