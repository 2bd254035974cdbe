// "Message Packets": configuring one BBS from a destination packet, its
// conference settings editor and its names file.
#pragma once

#include <string>

#include "config/conference_list.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "kit/kit.h"

namespace weld {

struct TuneState;

// What one packet's configuration holds while it is edited.
struct ConferenceEditor {
    PacketFacts facts;
    ConferenceList list;
    BbsConfig config;
    int highlighted = 0;
    int shown_count_index = -1;
    std::string created_cfg;  // the .CFG this round created, empty until saved
};

// The main-menu action: packets one after another until the picker is left.
void message_packets(TuneState& state);
// One configuration of the unpacked packet in the work directory; 1 when a
// configuration was opened and edited, 0 when the user declined.
// The editor starts over with this configuration.
int edit_conferences(TuneState& state, ConferenceEditor& editor);
// The form of the highlighted conference, and F3's form for all of them.
void conference_form(kit::Kit& k, const CtlRecord& record, ConferenceEditor& editor);
void bulk_set(kit::Kit& k, const CtlRecord& record, ConferenceEditor& editor);
// Saves the configuration where the user chooses, and the names file beside it.
void save_bbs_files(TuneState& state, const ConferenceEditor& editor);
// F4: the names file, edited on a work copy with the text editor.
void edit_names_file(TuneState& state, const ConferenceEditor& editor);

}  // namespace weld
