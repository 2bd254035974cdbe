// An interactive merge as a program of its own, for the kill test: run in
// a sandbox of the agenda tests (tests/merge/agenda_sandbox_helper.h), it
// merges SOURCE/ONE.QWK (or the sources named) into DEST/DEMO.QWK through
// the main menu's Begin on the headless back end, answering every question
// with 'y' (each source is deleted at the end). The kill test starts it with
// its preloaded library, which counts (and kills at) the calls that change
// files.
//
//   interactive_merge_driver FOLDER [SOURCE...]
#include <unistd.h>

#include <string>
#include <vector>

#include "dos/env.h"
#include "tests/merge/interactive_merge_helper.h"
#include "tests/support/system_env.h"

int main(int argc, char** argv) {
    if (argc < 2 || chdir(argv[1]) != 0)
        return 2;
    std::vector<std::string> sources(argv + 2, argv + argc);
    if (sources.empty())
        sources.push_back("ONE.QWK");
    mergetest::merge_interactively(testsupport::system_env(), argv[1], sources);
    return 0;
}
