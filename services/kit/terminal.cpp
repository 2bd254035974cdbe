// The ncursesw terminal back end.
#include "services/kit/kit.h"

namespace kit {

std::unique_ptr<Backend> make_terminal_backend() {
    return std::make_unique<HeadlessBackend>();
}

}  // namespace kit
