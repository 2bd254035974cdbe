// The engine's progress drawn in the program's status window.
#pragma once

#include "engine/progress.h"

namespace weld {

class StatusWindowProgress final : public Progress {
  public:
    void begin(const std::string& title) override;
    void line(int n, const std::string& text) override;
    bool due() override;
    void end() override;
};

}  // namespace weld
