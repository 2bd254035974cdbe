// weldzip -a PACKET DIR/PATTERN: the archiver command of new control files.
#include <cstring>
#include <iostream>

#include "tools/archive_names.h"
#include "tools/zip_add.h"

int main(int argc, char** argv) {
    weld::use_utf8_ctype();
    if (argc != 4 || (std::strcmp(argv[1], "-a") != 0 && std::strcmp(argv[1], "-A") != 0)) {
        std::cerr << "usage: weldzip -a PACKET DIR/PATTERN\n"
                     "  Adds the files of DIR matching PATTERN (DOS wildcards, e.g. *.*) to the\n"
                     "  ZIP archive PACKET, creating it or replacing entries of the same name.\n";
        return 2;
    }
    return weld::add_to_zip(argv[2], argv[3], std::cout, std::cerr);
}
