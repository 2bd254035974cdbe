#include "services/settings.h"

#include "dos/env.h"

namespace weld {

ServiceSettings& service_settings() {
    static ServiceSettings settings;
    return settings;
}

void return_home(dos::Env& env) {
    const std::string& home = service_settings().start_dir;
    // A start directory gone meanwhile leaves the program where it is.
    if (!home.empty())
        (void)env.change_directory(home);
}

}  // namespace weld
