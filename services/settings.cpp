/*
 * Keeps one settings block, built on first call and shared by reference.
 */
#include "services/settings.h"

namespace weld {

ServiceSettings& service_settings() {
    static ServiceSettings settings;
    return settings;
}

}  // namespace weld
