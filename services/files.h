// File-level services of both programs: directory and file names, copying
// one file or every file matching a pattern, deleting matching files.
// Directories are accepted with or without their trailing "/".
#pragma once

#include <cstddef>
#include <string>

#include "dos/env.h"
#include "dos/names.h"
#include "formats/status.h"
#include "services/text.h"

namespace kit {
class Kit;
}

namespace weld {

using dos::join;
using dos::with_slash;

// Ends the text of a fixed-width field after its last non-blank character:
// the first blank of the trailing run becomes a NUL. A field whose text
// fills all `width` bytes is left as it is; nothing beyond `width` is
// touched.
void trim_blank_field(char* field, std::size_t width);
// The same for a field held as a string: trailing blanks removed.
void trim_blank_field(std::string& field);

// Copies a file, giving the copy the source's modification date and time. A
// source that cannot be opened or read, or a destination that cannot be
// created, written or closed, is a failure naming the file and the system's
// reason ("Unable to copy FROM to TO: ..."); a copy begun is then removed.
Status copy_file(dos::Env& env, const std::string& from, const std::string& to);

// Copies every normal file of `from` matching `pattern` into `to`, keeping
// its name, with the status window " Copying Files " showing each one. When
// nothing matches no window is shown. Stops at the first file that cannot be
// copied, or when `from` cannot be listed, with that failure.
Status copy_files(kit::Kit& k, dos::Env& env, const std::string& from, const std::string& to,
                  const std::string& pattern);

// Deletes every normal file of `directory` matching `pattern`. Files without
// the owner's write permission (read-only ones) and directories are left.
// A directory that cannot be listed, or a file the system refuses to delete
// (every other one is deleted still), is a failure saying why.
Status delete_matching(dos::Env& env, const std::string& directory, const std::string& pattern);

}  // namespace weld
