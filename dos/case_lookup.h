// Names inside a directory looked up without regard to ASCII case (an exact
// match first), and the one cache of directory listings that serves the
// look-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dos {

// Case-blind look-up of the last component of `path` in its directory.
// Returns the path as it exists on disk (exact spelling first), or nothing.
std::optional<std::string> resolve_case(const std::string& path);

// The listings the case-blind look-up keeps (one read of a directory serves
// every later look-up in it until someone else changes it): files the program
// makes or removes by other means than these services are told here, so the
// directory is not read again; forget_listings drops every kept listing (a
// child program ran, say). Changes made by others are noticed from the
// directory's stamps.
void note_created(const std::string& path);
void note_removed(const std::string& path);
void forget_listings();
// How many times a directory was read for a look-up so far.
std::uint64_t directory_reads();

// The path to use when creating `path`: an existing entry of the same name in
// another case keeps its spelling; otherwise `path` as given.
std::string creation_path(const std::string& path);
// The same, and `absent` tells whether no entry held the name in any case
// when it was looked up.
std::string creation_path(const std::string& path, bool& absent);

// For the other files of dos: the kept listing of a directory that
// is gone (by its device and inode, taken before it went).
void forget_listing(unsigned long long device, unsigned long long inode);

}  // namespace dos
