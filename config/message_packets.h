// "Message Packets": configuring one BBS from a destination packet, its
// conference settings editor and its names file.
#pragma once

namespace weld {

// The main-menu action: packets one after another until the picker is left.
void message_packets();
// One configuration of the unpacked packet in the work directory; 1 when a
// configuration was opened and edited, 0 when the user declined.
int edit_conferences();
// The form of the highlighted conference, and F3's form for all of them.
void conference_form();
void bulk_set();
// Saves the configuration where the user chooses, and the names file beside it.
void save_bbs_files();
// F4: the names file, edited on a work copy with the text editor.
void edit_names_file();

}  // namespace weld
