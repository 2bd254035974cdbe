#include "merge/run_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace weld {

namespace {

void to_stderr(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

int open_log(dos::Env& env, const std::string& path, std::string* why) {
    if (path.empty())
        return -1;
    const std::string name = env.creation_path(path);
    // Appended to, so that the entries of two runs logging to one file
    // follow each other, never one over the other; a new log is made only
    // where no other run made one meanwhile. A new log is the user's alone,
    // as the packets it tells of; an existing one keeps its mode.
    int h = env.open_file(name, dos::Access::append);
    int err = errno;
    if (h < 0 && err == ENOENT) {
        int made = env.create_exact(name, 0600);
        if (made >= 0)
            env.close_file(made);  // nothing written
        else if (errno != EEXIST)
            err = errno;
        if (made >= 0 || errno == EEXIST) {
            h = env.open_file(name, dos::Access::append);
            err = errno;
        }
    }
    if (h < 0 && why) {
        // A FIFO with no reader (ENXIO), or anything else that is no file.
        *why = err == EINVAL || err == ENXIO || err == EISDIR
                   ? path + ": not a regular file, so not a log."
                   : path + ": " + std::strerror(err) + ".";
    }
    errno = err;
    return h;
}

int open_run_log(dos::Env& env) {
    std::string why;
    const int h = open_log(env, "WELDPACK.LOG", &why);
    if (h < 0)
        to_stderr(why + " The log goes to standard error.\n");
    return h;
}

bool close_log(RunState& state) {
    if (state.log_handle < 0)
        return true;
    const int h = state.log_handle;
    state.log_handle = -1;
    return state.os().close_file(h);
}

bool log_text(RunState& state, const std::string& text) {
    if (state.log_handle < 0) {
        to_stderr(text);
        return false;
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
        to_stderr(text);
        return false;
    }
    return true;
}

void log_failure(RunState& state, const std::string& text) {
    if (log_text(state, text))
        to_stderr(text);
}

}  // namespace weld
