// Timing of child processes for the benchmarks: wall-clock and the child's
// own user and system time, and the median and range of a set of ratios.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

struct ProcessRun {
    double seconds = 0;
    double cpu_seconds = 0;  // user and system time of the child alone
};

// Runs `program` (looked up on PATH when it has no slash) with `args`, its
// standard output thrown away when `quiet`; ends the benchmark when it fails.
inline ProcessRun run_process(const std::string& program, const std::vector<std::string>& args,
                              bool quiet = false) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ProcessRun r;
    r.seconds = seconds_since(start);
    r.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", program.c_str(),
                     args.empty() ? "" : args[0].c_str());
        std::exit(2);
    }
    return r;
}

struct Range {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double low() const { return *std::min_element(v.begin(), v.end()); }
    double high() const { return *std::max_element(v.begin(), v.end()); }
};

inline std::string ratio_text(const Range& r) {
    char s[64];
    std::snprintf(s, sizeof s, "%.2f (%.2f-%.2f)", r.median(), r.low(), r.high());
    return s;
}

}  // namespace bench
