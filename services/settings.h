// The settings each program hands the shared services: the option bytes of
// the control record the services act on, the commands they run and the
// directory to come back to. Each program keeps its own and hands it down;
// the colours its windows are drawn in are its kit's look (kit::Look).
#pragma once

#include <string>

namespace dos {
class Env;
}

namespace swap {
class Machine;
}

namespace weld {

struct ServiceSettings {
    char conference_sort = 'A';
    char swap_shell = 'N';
    char swap_drive = ' ';

    // The archiver and de-archiver command lines of the control record. A
    // program that lets the user change them hands the new ones over before
    // it runs them.
    std::string archive_utility;
    std::string dearchive_utility;

    // Directory current at start; children return to it.
    std::string start_dir;

    // The model machine a swapped child moves the program's image out of:
    // the program's main makes it and hands it over with the settings. A
    // swapped run without one does not run the child at all: it ends the
    // program (Ending::error), never running it unswapped instead.
    swap::Machine* machine = nullptr;
};

// Makes the directory current at start (`home`) current again (a child may
// have changed it).
void return_home(dos::Env& env, const std::string& home);

}  // namespace weld
