// weldzip -a PACKET DIR/PATTERN: the archiver command of new control files.
#include <cstring>
#include <iostream>

#include "dos/command_line.h"
#include "dos/env.h"
#include "tools/archive_names.h"
#include "tools/zip_add.h"

namespace {

const char kUsage[] =
    "usage: weldzip -a PACKET DIR/PATTERN\n"
    "  Adds the files of DIR matching PATTERN (DOS wildcards, e.g. *.*) to the\n"
    "  ZIP archive PACKET, creating it or replacing entries of the same name.\n";

const weld::ProgramText kText = {
    "weldzip", "-a PACKET DIR/PATTERN",
    "Adds the files of DIR matching PATTERN (DOS wildcards, case-blind, e.g. *.*)\n"
    "to the ZIP archive PACKET under their bare names, creating it or replacing\n"
    "entries of the same name; PACKET is replaced only once the new archive is\n"
    "complete. Exit code 0 on success, 1 on failure, 2 for a wrong command line.\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the version\n"
    "  --             ends the options: a PACKET named like an option follows it\n"
    "See weldzip(1).\n",
    "-a"};

}  // namespace

int main(int argc, char** argv) {
    // A code of 0 ends the program too, since only its presence is tested.
    if (auto code = weld::handle_options(argc, argv, kText))
        return *code;
    // Has to come before add_to_zip: the ZIP writer flags non-ASCII names as UTF-8 only under a
    // UTF-8 character type.
    weld::use_utf8_ctype();
    weld::keep_freed_memory();
    if (argc != 4 || (std::strcmp(argv[1], "-a") != 0 && std::strcmp(argv[1], "-A") != 0)) {
        std::cerr << kUsage;
        return 2;
    }
    dos::PosixEnv env;
    return weld::add_to_zip(env, argv[2], argv[3], std::cout, std::cerr);
}
