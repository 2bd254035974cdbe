/*
 * Settles a program's common options before its own work starts, and finds the directory its
 * executable lies in. handle_options walks argv from the front: operands and the program's own
 * options are passed over and stay in argv, a request for help or the version prints and gives 0,
 * an unknown option gives 2. It only returns the exit code; ending the program is left to the
 * caller.
 */
#include "dos/command_line.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#ifndef WELD_VERSION
#define WELD_VERSION "unknown"
#endif

namespace weld {

namespace {

bool is_first_option(const char* arg, const char* allowed) {
    // Each allowed option is "-" and one letter.
    if (arg[0] != '-' || arg[1] == '\0' || arg[2] != '\0')
        return false;
    for (const char* p = allowed; *p; ++p) {
        // Setting bit 0x20 folds ASCII case: 'V' (0x56) and 'v' (0x76) both become 0x76.
        if (p[0] == '-' && p[1] != '\0' && (p[1] | 0x20) == (arg[1] | 0x20))
            return true;
    }
    return false;
}

bool is_own_option(const char* arg, const char* const* own) {
    for (; own && *own; ++own) {
        if (std::strcmp(arg, *own) == 0)
            return true;
    }
    return false;
}

}  // namespace

const char* weld_version() {
    return WELD_VERSION;
}

std::optional<int> handle_options(int& argc, char** argv, const ProgramText& text,
                                  int* operands_from) {
    // Stands when the loop meets no "--".
    if (operands_from)
        *operands_from = argc;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-')
            continue;
        if (std::strcmp(arg, "--") == 0) {
            // The rest are operands, whatever they look like.
            for (int j = i; j + 1 <= argc; ++j)
                argv[j] = argv[j + 1];
            // The shift moved argv's closing null along, so argv[argc] is null again: "prog -- -x"
            // goes from argc 3 to 2, with operands from 1.
            --argc;
            if (operands_from)
                *operands_from = i;
            break;
        }
        // The command's own options come first: weldunzip's -v is not -V.
        if (i == 1 && is_first_option(arg, text.first_options))
            continue;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf("usage: %s%s%s\n%s", text.name, *text.usage ? " " : "", text.usage,
                        text.help);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            std::printf("%s %s\n", text.name, weld_version());
            return 0;
        }
        if (is_own_option(arg, text.own_options))
            continue;
        // A lone "-" is refused here too, unless own_options lists it.
        std::fprintf(stderr, "%s: unknown option %s (a file of that name is ./%s); usage: %s%s%s\n",
                     text.name, arg, arg, text.name, *text.usage ? " " : "", text.usage);
        return 2;
    }
    return std::nullopt;
}

std::string running_program_directory() {
    std::string path;
#ifdef __APPLE__
    std::uint32_t size = 0;
    // With no room given, this call only sets size to the length needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
        char resolved[PATH_MAX];
        if (realpath(buffer.data(), resolved))
            path = resolved;
    }
#else
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            break;
        // readlink cuts a long path without an error, so a full buffer may hold only part of it:
        // the size doubles and the link is read again.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
    std::size_t slash = path.rfind('/');
    // A failed look-up left path empty and ends here as well.
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash + 1);
}

}  // namespace weld
