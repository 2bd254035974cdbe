// Menu actions still to be built; each says so in a message box.
#include "merge/actions.h"
#include "services/windows.h"

namespace weld {

void choose_configuration() {
    message_box("Choosing a BBS configuration is not available yet.");
}
void choose_destination_packet() {
    message_box("Choosing a destination packet is not available yet.");
}
void choose_source_packet() {
    message_box("Choosing a source packet is not available yet.");
}
void begin_merge() {
    message_box("Merging is not available yet.");
}
void run_agenda() {}

}  // namespace weld
