// The settings block each program hands the shared services once at start:
// a copy of the colour, line and option bytes of the control record, and
// references to the directories and commands the services use.
#pragma once

#include <cstdint>
#include <string>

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

    // Live references, owned by the program (its control record and the
    // BBS ID of the packet being worked on). May be null before start.
    const char* work_path = nullptr;
    const char* archive_utility = nullptr;
    const char* dearchive_utility = nullptr;
    const char* list_utility = nullptr;
    const char* text_editor = nullptr;
    const std::string* bbs_id = nullptr;

    // Directory current at start; children return to it.
    std::string start_dir;
};

// The block in force (set once at start by each program).
ServiceSettings& service_settings();

}  // namespace weld
