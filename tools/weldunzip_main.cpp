// weldunzip -o PACKET DIR/ [NAME...] and weldunzip -v PACKET: the
// de-archiver and list commands of new control files.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "dos/command_line.h"
#include "dos/env.h"
#include "tools/archive_names.h"
#include "tools/unzip_extract.h"

namespace {

// Matches a two-character option in either case; letter must be lower-case ASCII, since the
// upper-case form is computed from it: 'o' (111) - 97 + 65 gives 79, 'O'. The tests run left to
// right, so an empty argument stops at arg[0], and "-ox" fails at arg[2].
bool is_option(const char* arg, char letter) {
    return arg[0] == '-' && (arg[1] == letter || arg[1] == letter - 'a' + 'A') && arg[2] == '\0';
}

// The limits are plain text here, not taken from ExtractLimits, so a changed default has to be
// edited here and in the usage text of main.
const weld::ProgramText kText = {
    "weldunzip", "-o PACKET DIR/ [NAME...] | -v PACKET",
    "  -o  extracts every entry of PACKET, or those matching a NAME (DOS wildcards,\n"
    "      case-blind), into DIR under its bare name, overwriting files of the\n"
    "      same name; absolute names, \"..\", names with control characters,\n"
    "      links and devices are skipped; a second entry of one name (any case)\n"
    "      is refused\n"
    "  -v  lists the entries of PACKET with size and date\n"
    "PACKET may be any archive format libarchive reads (ZIP, LHA, RAR, 7-Zip,\n"
    "tar, ...). Exit code 0 when the archive was read, 1 when it was not (or an\n"
    "entry was refused, or a limit reached), 2 for a wrong command line.\n"
    "Limits of one extraction (environment): WELDUNZIP_MAX_BYTES (2147483648 bytes\n"
    "in all), WELDUNZIP_MAX_RATIO (1000 bytes written per byte read, for entries\n"
    "over 1 MB) and WELDUNZIP_MAX_ENTRIES (65536).\n"
    "  -h, --help  show this text\n"
    "  --version   show the version\n"
    "  --          ends the options: a PACKET named like an option follows it\n"
    "See weldunzip(1).\n",
    "-o-v"};

}  // namespace

int main(int argc, char** argv) {
    // The test is for the presence of a code, not its value: a code of 0 also ends the program.
    if (auto code = weld::handle_options(argc, argv, kText))
        return *code;
    weld::use_utf8_ctype();
    weld::keep_freed_memory();
    weld::name_local_zone();
    dos::PosixEnv env;
    // Program name, option, PACKET and DIR/ make four; with exactly four the list built from argv
    // + 4 is empty, and a fifth argument becomes its first NAME.
    if (argc >= 4 && is_option(argv[1], 'o')) {
        weld::ExtractLimits limits;
        std::string error;
        // Unusable limits end the run before extract_archive is called, with the same code as a
        // wrong command line.
        if (!weld::limits_from_environment(env, limits, error)) {
            std::cerr << "weldunzip: " << error << "\n";
            return 2;
        }
        return weld::extract_archive(env, argv[2], argv[3],
                                     std::vector<std::string>(argv + 4, argv + argc), std::cout,
                                     std::cerr, limits);
    }
    if (argc == 3 && is_option(argv[1], 'v'))
        return weld::list_archive(env, argv[2], std::cout, std::cerr);
    // Whatever fits neither form ends here, such as -o without DIR/ or -v with a second packet.
    std::cerr << "usage: weldunzip -o PACKET DIR/ [NAME...]\n"
                 "       weldunzip -v PACKET\n"
                 "  -o  extracts every entry of PACKET, or those matching a NAME (DOS wildcards),\n"
                 "      into DIR under its bare name, overwriting files of the same name\n"
                 "  -v  lists the entries of PACKET with size and date\n"
                 "Limits of one extraction (environment): WELDUNZIP_MAX_BYTES (2147483648 bytes\n"
                 "in all), WELDUNZIP_MAX_RATIO (1000 bytes written per byte read, for entries\n"
                 "over 1 MB) and WELDUNZIP_MAX_ENTRIES (65536).\n";
    return 2;
}
