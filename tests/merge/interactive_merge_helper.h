// Interactive merges as the main menu's Begin runs them, on the headless
// back end with every question answered 'y', in a folder of the agenda
// tests (tests/merge/agenda_sandbox_helper.h).
#pragma once

#include <string>
#include <vector>

#include "dos/env.h"

namespace mergetest {

// Merges each of `sources` (names in SOURCE/) still there into
// DEST/DEMO.QWK with CFG/DEMO.CFG, one after the other in one run of the
// program, on `env`; the current directory must be `root`. Each source is
// deleted once its merge asks.
void merge_interactively(dos::Env& env, const std::string& root,
                         const std::vector<std::string>& sources);

}  // namespace mergetest
