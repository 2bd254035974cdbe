// The kit's dialog widgets: entry forms, pick lists, the file picker and the
// colour picker. They draw in the kit's windows and read its keys and mouse
// (kit.h); Esc leaves each of them with kit status 1.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/kit.h"

namespace kit {

// ---- entry forms ------------------------------------------------------------

// Mode word bits of a field.
constexpr int field_upper = 0x0004;    // letters turn into upper case as typed
constexpr int field_numeric = 0x0010;  // the first character typed replaces the value
// The value ends after its last non-blank character; without this bit the
// field's whole width is stored, blank-filled (so a one-character field left
// blank keeps its blank).
constexpr int field_trim = 0x0A00;

// Called when the user leaves a field forward or accepts the form, with the
// field's text; false keeps the cursor in the field.
using FieldValidator = std::function<bool(const std::string& text)>;

// Starts a form of at most `field_count` fields. Inactive fields are drawn
// in `field_attr`, the one being edited in `active_attr`. 0, or 2 on failure.
int form_begin(Kit& k, int field_attr, int active_attr, int field_count);
// A field at (row, col) of the active window, edited in place in `buffer`: a
// NUL-terminated text with room for one byte per format position and the
// NUL. Format, one position per character: "F" a file-name character (not a
// blank, control character or any of "*? ;,=+<>|[]\ and the double quote),
// "*" any printable character, "#" a digit, "U" a letter, "<...>" one of the
// characters listed. `flags` is reserved (callers pass 1).
// 0, or 2 on failure (no form begun, too many fields, bad format).
int form_field(Kit& k, int row, int col, char* buffer, const std::string& format, int mode, int tag,
               int flags, FieldValidator validator, int help_category);
// Called when a character is typed at the end of a field that is full (the
// character after the one typed into its last position, or any in insert
// mode without room): the character is then refused, not written over the
// last one. Set for the field form_field defined last; a field without one
// takes the last character typed at its end. 0, or 2 when no field is there.
using FieldFull = std::function<void()>;
int form_field_when_full(Kit& k, FieldFull on_full);
// Runs the last form begun, starting on the field with `first_tag` (the
// first field when none has it), and ends it. Keys: Left, Right, Home, End
// move in the field; Backspace and Del delete; Ins switches between
// overwrite (the start) and insert; Tab, Down and Enter go to the next field,
// Shift-Tab and Up to the previous one; Enter on the last field accepts; Esc
// puts every buffer back as it was and leaves. A left click moves to a field.
// Returns the kit status: 0 accepted, 1 Esc, above 1 failure.
int form_run(Kit& k, int first_tag);

// ---- pick lists ---------------------------------------------------------------

// Called with the highlighted entry's index: once when the list is shown and
// on every change of the highlight.
using HighlightCallback = std::function<void(int index)>;

// A list of entries in a window, one per row, scrolled when longer. Keys: Up,
// Down, PgUp, PgDn, Home, End; a character jumps to the next entry whose
// first non-blank character it is (case-blind); Enter chooses. A left click
// on an entry chooses it; a right click outside the window, or anywhere in
// mouse mode 1, leaves like Esc. `open_callback` runs once the window is open
// and drawn (titles, a highlight callback). The chosen index, or -1 (Esc:
// status 1; failure: status above 1).
int pick_list(Kit& k, int srow, int scol, int erow, int ecol, int border, int border_attr,
              int text_attr, int bar_attr, const std::vector<std::string>& entries, int initial,
              MenuCallback open_callback);
// Installs (or with nullptr removes) the highlight callback of the pick list
// that is running; it ends with that list. The new callback is called at once.
void set_pick_highlight_callback(Kit& k, HighlightCallback callback);

// ---- file picker ------------------------------------------------------------------

constexpr int picker_parent = 0x01;  // offer "<parent>/" to go up a directory
constexpr int picker_drives = 0x02;  // drive entries: none exist on this system

// Lists the files matching `pattern` (a directory and a DOS wildcard,
// matched case-blind), after the entry "<parent>/" and the sub-directories
// ("NAME/"), each group sorted by name, in a list window; choosing a
// directory lists it with the same wildcard. The full path of the chosen
// file, or nothing after Esc (status 1) or a failure (status above 1).
std::optional<std::string> file_picker(Kit& k, const std::string& pattern, int bar_attr,
                                       int text_attr, int border_attr, int border, int srow,
                                       int scol, int erow, int ecol, int flags = picker_parent,
                                       MenuCallback open_callback = {});

// ---- colour picker -----------------------------------------------------------------

// A grid of every attribute in a window whose top left corner is (row, col):
// 16 foregrounds across, 8 backgrounds down at a time (Up and Down scroll
// through all 16). The current attribute is highlighted at first. Keys:
// arrows, Home, End, PgUp, PgDn; Enter chooses; a left click chooses a cell.
// `flags` is reserved (callers pass 0). `open_callback` runs once the window
// is open (its title). The chosen attribute, or -1 (Esc: status 1).
int colour_picker(Kit& k, int row, int col, int border, int current, int flags,
                  MenuCallback open_callback);

}  // namespace kit
