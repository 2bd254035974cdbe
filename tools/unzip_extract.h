// weldunzip: extraction and listing of any archive libarchive reads, with
// every entry kept inside the target directory.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "dos/env.h"

namespace weld {

// What one extraction may write, far above any real packet: an archive
// beyond them is a bomb, not mail.
struct ExtractLimits {
    long long max_bytes = 2LL << 30;  // all entries together
    long long max_ratio = 1000;       // bytes written per byte of archive read,
    long long ratio_from = 1 << 20;   // checked while an entry is larger than this
    long long max_entries = 65536;    // entries of the archive, of any kind
};

// The limits with WELDUNZIP_MAX_BYTES, WELDUNZIP_MAX_RATIO and
// WELDUNZIP_MAX_ENTRIES of `env` applied (whole numbers above 0). False,
// with the reason in `error`, when one of them is set to anything else.
bool limits_from_environment(dos::Env& env, ExtractLimits& limits, std::string& error);

// Extracts through `env` into `dir` every regular-file entry of `packet`, or only those
// whose bare name matches one of `names` (DOS wildcards, case-blind), each
// under its bare name, replacing files of the same name (case-blind).
// Absolute names, names with "..", names with control characters, links and
// devices are skipped with a warning on `err`. Returns 0 when the archive was
// read and every wanted entry written, 1 otherwise: an unreadable or broken
// archive (an ARJ archive is named as such, with the way out), a second entry
// whose bare name is one this run extracted already (case-blind: it is not
// written), or an archive past one of `limits` (extraction stops there).
int extract_archive(dos::Env& env, const std::string& packet, const std::string& dir,
                    const std::vector<std::string>& names, std::ostream& out, std::ostream& err,
                    const ExtractLimits& limits = {});

// Lists the entries of `packet` with size, date and time. 0 read, 1 not.
int list_archive(dos::Env& env, const std::string& packet, std::ostream& out, std::ostream& err);

}  // namespace weld
