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

dos::File open_log(dos::Env& env, const std::string& path, std::string* why) {
    if (path.empty())
        return {};
    const std::string name = env.creation_path(path);
    // Appended to, so that the entries of two runs logging to one file
    // follow each other, never one over the other; a new log is made only
    // where no other run made one meanwhile. A new log is the user's alone,
    // as the packets it tells of; an existing one keeps its mode.
    dos::File log = env.open(name, dos::Access::append);
    int err = log.error();
    if (!log && err == ENOENT) {
        dos::File made = env.create_named(name, 0600);
        const bool there = made.is_open() || made.error() == EEXIST;
        if (!there)
            err = made.error();
        (void)made.close();  // nothing written
        if (there) {
            log = env.open(name, dos::Access::append);
            err = log.error();
        }
    }
    if (!log && why) {
        // A FIFO with no reader (ENXIO), or anything else that is no file.
        *why = err == EINVAL || err == ENXIO || err == EISDIR
                   ? path + ": not a regular file, so not a log."
                   : path + ": " + std::strerror(err) + ".";
    }
    errno = err;
    return log;
}

dos::File open_run_log(dos::Env& env) {
    std::string why;
    dos::File log = open_log(env, "WELDPACK.LOG", &why);
    if (!log)
        to_stderr(why + " The log goes to standard error.\n");
    return log;
}

bool close_log(RunState& state) {
    const dos::IoStatus closed = state.log.close();
    state.log = dos::File();
    if (closed.ok())
        return true;
    errno = closed.error();
    return false;
}

bool log_text(RunState& state, const std::string& text) {
    if (!state.log) {
        to_stderr(text);
        return false;
    }
    std::string dos_text;
    for (char c : text) {
        if (c == '\n')
            dos_text += '\r';
        dos_text += c;
    }
    if (!state.log.write(dos_text.data(), dos_text.size()).ok()) {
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
