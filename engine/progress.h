// How a long engine step shows how far it is: the engine reports events (a
// packet's unpacking or the packing begun, a conference begun, a message
// taken with the counts so far, the step stopped by a failure, the step
// done), and the one who passed the Progress words them. The merge program
// draws them in its status window (merge/status_progress); tests, the
// benchmark, the fuzz targets and qwkgen pass a silent one.
#pragma once

#include <array>
#include <cstdint>

namespace weld {

enum class ProgressStep {
    unpacking,  // one packet's messages taken
    packing,    // the new MESSAGES.DAT written
};

// Where a step is, as of the message at hand (counted already).
struct MessageCounts {
    int conference = 0;
    std::array<std::uint8_t, 7> number{};  // the header's message number field
    std::uint32_t conference_total = 0;    // of the conference, this packet or packing
    std::uint32_t conference_dupes = 0;
    std::uint32_t run_total = 0;  // of the step, all conferences
    std::uint32_t run_dupes = 0;
};

class Progress {
  public:
    Progress() = default;
    virtual ~Progress() = default;
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    virtual void step_begun(ProgressStep step) = 0;
    virtual void conference_begun(int conference) = 0;
    // Called for every message: a progress that draws keeps what it cannot
    // show at once, until it can or the step ends.
    virtual void message_taken(const MessageCounts& counts) = 0;
    // A failure ends the step: what it showed last stays, for the failure to
    // be shown over it.
    virtual void step_stopped() = 0;
    virtual void step_done() = 0;
};

// Shows nothing.
class SilentProgress final : public Progress {
  public:
    void step_begun(ProgressStep) override {}
    void conference_begun(int) override {}
    void message_taken(const MessageCounts&) override {}
    void step_stopped() override {}
    void step_done() override {}
};

// A silent progress anyone may use (it keeps no state).
inline Progress& silent_progress() {
    static SilentProgress silent;
    return silent;
}

}  // namespace weld
