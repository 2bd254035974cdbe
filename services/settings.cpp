#include "services/settings.h"

#include "dos/env.h"

namespace weld {

void return_home(dos::Env& env, const std::string& home) {
    // A start directory gone meanwhile leaves the program where it is.
    if (!home.empty())
        (void)env.change_directory(home);
}

}  // namespace weld
