// POSIX stand-in for the MS-DOS services: files on handles, find-first/next
// with DOS wildcards, directories, environment, clock ticks and child programs.
// Each idea has a header of its own; this one brings them all.
//
// Names inside a directory are looked up without regard to ASCII case (an
// exact match first); files that are created keep the spelling of an existing
// entry of the same name in another case.
#pragma once

#include "dos/case_lookup.h"
#include "dos/child_programs.h"
#include "dos/clock.h"
#include "dos/directories.h"
#include "dos/file_handles.h"
#include "dos/find.h"
#include "dos/names.h"
#include "dos/whole_files.h"
