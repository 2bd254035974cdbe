// weldzip's one job: add files of a directory to a ZIP archive, replacing
// entries of the same name, without ever leaving a half-written archive.
#pragma once

#include <ostream>
#include <string>

#include "dos/env.h"

namespace weld {

// Adds the normal files of dir_part(wanted) matching name_part(wanted) (DOS
// wildcards, case-blind; an empty pattern means "*.*") to the ZIP archive
// `packet`, stored under their bare names and compressed with deflate. An
// existing archive keeps its other entries; entries named like an added file
// (case-blind) are replaced in place. The new archive is written beside
// `packet` and renamed over it. Files are read and listed through `env`.
// Progress goes to `out`, failures to `err`. Returns 0 on success, 1 on
// failure (then `packet` is as it was).
int add_to_zip(dos::Env& env, const std::string& packet, const std::string& wanted,
               std::ostream& out, std::ostream& err);

}  // namespace weld
