// The engine's progress worded in the program's status window: a title per
// step and two lines, the message at hand and the step's totals.
#pragma once

#include <string>

#include "engine/progress.h"

namespace kit {
class Kit;
}

namespace weld {

class StatusWindowProgress final : public Progress {
  public:
    // Draws on the kit given, which outlives it.
    explicit StatusWindowProgress(kit::Kit& k) : kit_(k) {}

    void step_begun(ProgressStep step) override;
    // The lines name the conference of every message already.
    void conference_begun(int) override {}
    // Drawn only when the screen would show it at once; otherwise kept until
    // it would, or the step ends.
    void message_taken(const MessageCounts& counts) override;
    void step_stopped() override;
    void step_done() override;

  private:
    // Draws the counts kept back, if any.
    void draw();

    kit::Kit& kit_;
    ProgressStep step_ = ProgressStep::unpacking;
    MessageCounts counts_;
    bool pending_ = false;
    std::string line_;
};

}  // namespace weld
