// The DOS services' own vocabulary: the rules for names that touch no
// system (names.h) and the types the Env's calls take and give (access and
// seek modes, DOS stamps, find entries). The calls themselves are the Env's
// (env.h).
#pragma once

#include "dos/file_handles.h"
#include "dos/find.h"
#include "dos/names.h"
#include "dos/whole_files.h"
