// Timing of child processes for the benchmarks: wall-clock and the child's
// own user and system time, and the median and range of a set of ratios.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
    long peak_kb = 0;        // the child's peak resident memory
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
    r.peak_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed\n", program.c_str(),
                     args.empty() ? "" : args[0].c_str());
        std::exit(2);
    }
    return r;
}

// Starts child processes from a small process of its own: forking from a
// benchmark that holds its generated packets in memory costs several times
// what it costs from a small one, and that time would be the child's. Made
// at the start of main, before anything is allocated; run() sends it the
// command line and waits for what run_process found.
class Spawner {
  public:
    Spawner() {
        int to[2], from[2];
        if (pipe(to) != 0 || pipe(from) != 0)
            std::exit(2);
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            serve(to[0], from[1]);
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        to_ = to[1];
        from_ = from[0];
    }
    ~Spawner() {
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    ProcessRun run(const std::string& program, const std::vector<std::string>& args,
                   bool quiet = false) {
        std::string request(quiet ? "q" : "v");
        request += program;
        request += '\0';
        for (const std::string& a : args)
            request += a + '\0';
        std::uint32_t size = std::uint32_t(request.size());
        ProcessRun r;
        int ok = 0;
        if (!write_all(to_, &size, sizeof size) || !write_all(to_, request.data(), size) ||
            !read_all(from_, &r, sizeof r) || !read_all(from_, &ok, sizeof ok) || !ok)
            std::exit(2);
        return r;
    }

  private:
    static bool write_all(int fd, const void* p, std::size_t n) {
        auto* c = static_cast<const char*>(p);
        while (n) {
            ssize_t w = write(fd, c, n);
            if (w <= 0)
                return false;
            c += w;
            n -= std::size_t(w);
        }
        return true;
    }
    static bool read_all(int fd, void* p, std::size_t n) {
        auto* c = static_cast<char*>(p);
        while (n) {
            ssize_t got = read(fd, c, n);
            if (got <= 0)
                return false;
            c += got;
            n -= std::size_t(got);
        }
        return true;
    }
    static void serve(int in, int out) {
        std::uint32_t size = 0;
        while (read_all(in, &size, sizeof size)) {
            std::string request(size, '\0');
            if (!read_all(in, request.data(), size))
                return;
            std::vector<std::string> words;
            for (std::size_t at = 1; at < request.size();) {
                std::size_t end = request.find('\0', at);
                words.push_back(request.substr(at, end - at));
                at = end + 1;
            }
            std::vector<std::string> args(words.begin() + 1, words.end());
            ProcessRun r = run_process(words[0], args, request[0] == 'q');
            int ok = 1;  // run_process ends this process when the child fails
            if (!write_all(out, &r, sizeof r) || !write_all(out, &ok, sizeof ok))
                return;
        }
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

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
