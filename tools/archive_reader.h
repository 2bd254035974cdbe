// Opening an archive for reading, in every format libarchive reads except
// the ones that are no archive of files at all.
#pragma once

#include <string>

#include "dos/env.h"

struct archive;
struct archive_entry;

namespace weld {

// Opens `path` for reading, its first bytes read through the Env to tell
// what it is. On failure returns null and sets `error` to a sentence that
// names the file (an ARJ archive gets the way out).
archive* open_archive_reader(dos::Env& env, const std::string& path, std::string& error);

// A reader of the same formats, not yet opened: for a caller that feeds it
// the archive's bytes through callbacks of its own.
archive* new_archive_reader();

// The entry's name as its bytes: as stored for names without a character
// set, the UTF-8 bytes for names flagged as UTF-8; empty when it has none.
std::string entry_name(archive_entry* e);

// Closes and frees a reader from open_archive_reader (null is fine).
void close_archive_reader(archive* a);

}  // namespace weld
