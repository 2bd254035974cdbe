// The BBS identity and the conference list of an unpacked packet's
// CONTROL.DAT, the conferences that have index files in the packet, their
// display texts and the optional alphabetical sort.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos/env.h"
#include "engine/control_dat.h"

namespace weld {

// What Weldtune takes from CONTROL.DAT for the packet being configured.
struct PacketFacts {
    std::string bbs_title;       // "[ " + BBS name (stripped, at most 49) + " ]"
    std::string current_bbs_id;  // text after the first comma of line 5
    std::string user_name;       // line 7, stripped
    int declared_conferences = 0;
};

struct ConferenceNode {
    std::int16_t number = 0;
    std::string name;  // stripped
    std::string text;  // the name, later the display text
    // Records of the conference's index file; wider than a 16-bit count so a
    // big index never shows a wrapped number.
    std::uint32_t message_count = 0;
    bool marked = false;  // the conference has an index file in the packet
};

using ConferenceList = std::vector<ConferenceNode>;

// The inside of the conference list's window (columns 5 to 75): a display
// text is cut to it, so a name shows as far as it fits.
constexpr std::size_t kConferenceTextWidth = 71;

// One line of status text, shown while a list is read or sorted.
using StatusLine = std::function<void(const std::string&)>;

// CONTROL.DAT of the work directory, open from the header to the list.
class ControlDat {
  public:
    // Reads work_dir + "CONTROL.DAT"; false when it cannot be read.
    bool open(dos::Env& env, const std::string& work_dir);
    // Lines 1 to 11.
    PacketFacts read_header();
    // The declared number of pairs of lines (number, name), as far as the
    // file goes.
    ConferenceList read_conferences(int declared, const StatusLine& status = {});
    const std::string& path() const { return file_.path(); }

  private:
    ControlDatFile file_;
};

// Marks the conferences that have an index file in work_dir and counts its
// records. PERSONAL*.NDX marks the first listed conference, REPLY*.NDX the
// second, every other NNN.NDX conference NNN; a conference's count is its
// own NNN.NDX's, PERSONAL's or REPLY's only when it has none. Returns false
// when an index file matches no conference ("Invalid NDX file!").
bool mark_indexed_conferences(dos::Env& env, const std::string& work_dir, ConferenceList& list);

// "%4d - name" or "%4d \xFE name" for a marked conference, blank-filled to 21
// and cut to kConferenceTextWidth.
void format_conference_texts(ConferenceList& list);

// Sorts marked conferences before the others, then by name ignoring the case
// of A-Z; equal pairs keep their order. Shows "Pass: N   " for every pass.
// Returns the number of passes made.
int sort_conference_list(ConferenceList& list, const StatusLine& status = {});

// Whether the list is to be sorted for the option letter: 'N' never, 'A' when
// `ask` says yes, anything else always.
bool wants_sort(char conference_sort, const std::function<bool()>& ask);

}  // namespace weld
