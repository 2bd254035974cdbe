// weldunzip: extraction and listing of any archive libarchive reads, with
// every entry kept inside the target directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace weld {

// Extracts into `dir` every regular-file entry of `packet`, or only those
// whose bare name matches one of `names` (DOS wildcards, case-blind), each
// under its bare name, replacing files of the same name (case-blind).
// Absolute names, names with "..", links and devices are skipped with a
// warning on `err`. Returns 0 when the archive was read and every wanted
// entry written, 1 otherwise (an ARJ archive is named as such, with the
// way out).
int extract_archive(const std::string& packet, const std::string& dir,
                    const std::vector<std::string>& names, std::ostream& out, std::ostream& err);

// Lists the entries of `packet` with size, date and time. 0 read, 1 not.
int list_archive(const std::string& packet, std::ostream& out, std::ostream& err);

}  // namespace weld
