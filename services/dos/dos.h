// POSIX stand-in for the MS-DOS services: files on handles, find-first/next
// with DOS wildcards, directories, environment, clock ticks and child programs.
// Each idea has a header of its own; this one brings them all.
//
// Names inside a directory are looked up without regard to ASCII case (an
// exact match first); files that are created keep the spelling of an existing
// entry of the same name in another case.
#pragma once

#include "services/dos/case_lookup.h"
#include "services/dos/child_programs.h"
#include "services/dos/clock.h"
#include "services/dos/directories.h"
#include "services/dos/file_handles.h"
#include "services/dos/find.h"
#include "services/dos/names.h"
#include "services/dos/whole_files.h"
