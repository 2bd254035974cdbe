// The settings block each program hands the shared services at start: a copy
// of the colour, line and option bytes of the control record and of the
// commands the services run, the BBS ID of the packet being worked on and the
// directory to come back to.
#pragma once

#include <cstdint>
#include <string>

namespace dos {
class Env;
}

namespace weld {

struct ServiceSettings {
    // Copy of control-record bytes 282..294, in record order.
    std::uint8_t bar_color = 0x71;
    std::uint8_t frame_color = 0x1B;
    std::uint8_t nonselect_color = 0x17;
    std::uint8_t select_char_color = 0x1E;
    std::uint8_t text_color = 0x1F;
    std::uint8_t line_style = 0;
    std::uint8_t title_color = 0x1B;
    std::uint8_t error_frame_color = 0x40;
    std::uint8_t error_text_color = 0x4F;
    std::uint8_t error_title_color = 0x40;
    char conference_sort = 'A';
    char swap_shell = 'N';
    char swap_drive = ' ';

    // The archiver and de-archiver command lines of the control record. A
    // program that lets the user change them hands the new ones over before
    // it runs them.
    std::string archive_utility;
    std::string dearchive_utility;
    // The BBS ID of the packet being worked on (empty: none), the name
    // proposed for a file of that BBS.
    std::string bbs_id;

    // Directory current at start; children return to it.
    std::string start_dir;
};

// The block in force (set once at start by each program).
ServiceSettings& service_settings();

// Makes the directory current at start current again (a child may have
// changed it).
void return_home(dos::Env& env);

}  // namespace weld
