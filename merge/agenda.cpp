#include "merge/actions.h"

namespace weld {

void run_agenda() {}

}  // namespace weld
