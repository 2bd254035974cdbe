#include "dos/env.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/command_line.h"
#include "dos/foreground_child.h"
#include "dos/names.h"
#include "dos/owner_only.h"

extern char** environ;

namespace dos {

std::string PosixEnv::child_error() {
    return child_error_;
}

std::optional<std::string> PosixEnv::find_program(const std::string& program) {
    if (program.empty())
        return std::nullopt;
    auto runnable = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos) {
        if (runnable(program))
            return program;
        return std::nullopt;
    }
    if (runnable(program))
        return "./" + program;
    for (const std::string& dir : search_path(get_env("PATH").value_or("/usr/bin:/bin"))) {
        std::string candidate = join(dir, program);
        if (runnable(candidate))
            return candidate;
    }
    // A build tree or an install directory works without PATH.
    std::string own = weld::running_program_directory();
    if (!own.empty() && runnable(own + program))
        return own + program;
    return std::nullopt;
}

int PosixEnv::run_child(const std::string& program, const std::vector<std::string>& args,
                        const std::string& output) {
    child_error_.clear();
    auto where = find_program(program);
    if (!where) {
        child_error_ = "not found";
        return -1;
    }
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int out = -1;
    if (!output.empty()) {
        // An archiver's output tells of the user's mail: it is the owner's
        // alone, also when an earlier run left the file with another mode.
        out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kChildOutputMode);
        if (out >= 0 && fchmod(out, kChildOutputMode) != 0) {
            ::close(out);
            out = -1;
        }
        if (out < 0) {
            child_error_ = output + ": " + std::strerror(errno);
            posix_spawn_file_actions_destroy(&actions);
            return -1;
        }
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    }
    pid_t pid;
    ForegroundChild foreground;
    int spawned;
    {
        // An archiver (a child whose output goes to a file) creates the new
        // packet and the unpacked files owner-only.
        OwnerOnlyFiles owner_only(!output.empty());
        spawned = posix_spawn(&pid, where->c_str(), &actions, foreground.attributes(), argv.data(),
                              environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (out >= 0)
        close(out);
    if (spawned != 0) {
        child_error_ = std::strerror(spawned);
        return -1;
    }
    int status = 0;
    int waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The child may have changed any directory the program keeps a listing of.
    forget_listings();
    if (waited < 0) {
        child_error_ = std::strerror(errno);
        return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace dos
