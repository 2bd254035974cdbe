// How a long engine step shows how far it is: a titled pair of lines, redrawn
// as the step goes on. The merge program draws them in its status window;
// tests, the benchmark, the fuzz targets and qwkgen pass a silent one.
#pragma once

#include <string>

namespace weld {

class Progress {
  public:
    Progress() = default;
    virtual ~Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    virtual void begin(const std::string& title) = 0;
    // Line `n` (0 the first, 1 the second) now reads `text`.
    virtual void line(int n, const std::string& text) = 0;
    // Whether a line written now would be seen at once. Lines written between
    // two such moments are never seen, so a step may keep its lines back while
    // this is false, as long as it writes the last ones before end().
    virtual bool due() = 0;
    virtual void end() = 0;
};

// Shows nothing, and is never due.
class SilentProgress final : public Progress {
  public:
    void begin(const std::string&) override {}
    void line(int, const std::string&) override {}
    bool due() override { return false; }
    void end() override {}
};

// A silent progress anyone may use (it keeps no state).
inline Progress& silent_progress() {
    static SilentProgress silent;
    return silent;
}

}  // namespace weld
