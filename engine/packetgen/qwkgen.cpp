// qwkgen: writes an unpacked sample QWK packet into a folder.
//
//   qwkgen DIR [--bbs ID] [--conferences N] [--messages M] [--seed S]
//              [--first-number K] [--date MM-DD-YY] [--personal-every N]
//
// Messages are spread over conferences 0 to N-1 at random (by the seed),
// stored in ascending conference order, numbered from K, dated as given.
// Every N-th message is addressed to the packet's user and listed in
// PERSONAL.NDX. Pack the folder with weldzip to get a .QWK file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/packetgen/packetgen.h"

int main(int argc, char** argv) {
    using weld::packetgen::Options;
    Options o;
    std::string dir;
    std::string without_value;  // an option given last, with no value after it
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                without_value = a;
                return "";
            }
            return argv[++i];
        };
        if (a == "--bbs")
            o.bbs_id = value();
        else if (a == "--conferences")
            o.conferences = std::atoi(value().c_str());
        else if (a == "--messages")
            o.messages = std::atoi(value().c_str());
        else if (a == "--seed")
            o.seed = unsigned(std::strtoul(value().c_str(), nullptr, 10));
        else if (a == "--first-number")
            o.first_number = std::atol(value().c_str());
        else if (a == "--date")
            o.date = value();
        else if (a == "--personal-every")
            o.personal_every = std::atoi(value().c_str());
        else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else {
            dir.clear();
            break;
        }
    }
    if (!without_value.empty()) {
        std::fprintf(stderr, "qwkgen: %s needs a value\n", without_value.c_str());
        return 2;
    }
    if (dir.empty() || o.conferences < 1 || o.messages < 0) {
        std::fprintf(stderr,
                     "usage: qwkgen DIR [--bbs ID] [--conferences N] [--messages M] [--seed S]\n"
                     "              [--first-number K] [--date MM-DD-YY] [--personal-every N]\n");
        return 2;
    }
    try {
        weld::packetgen::write_packet(weld::packetgen::generate(o), dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qwkgen: %s\n", e.what());
        return 1;
    }
    std::printf("%s: %d messages in %d conferences for %s\n", dir.c_str(), o.messages,
                o.conferences, o.bbs_id.c_str());
    return 0;
}
