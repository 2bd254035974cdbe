// The file picker: a pick list over a directory, with its sub-directories and
// a way up, so the user can walk to the file.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dos/dos.h"
#include "dos/env.h"
#include "dos/names.h"
#include "kit/state.h"
#include "kit/widgets.h"

namespace kit {

namespace {

const char* const parent_entry = "<parent>/";

// Names that differ only in case are equal once folded; the exact comparison then gives them a
// fixed order.
bool name_less(const std::string& a, const std::string& b) {
    std::string la = dos::fold_case(a), lb = dos::fold_case(b);
    return la != lb ? la < lb : a < b;
}

// The directory as an absolute path ending in "/".
std::string absolute_dir(Kit& k, const std::string& dir) {
    const std::filesystem::path here = k.env().current_directory();
    std::filesystem::path p = dir.empty() ? here : std::filesystem::path(dir);
    if (p.is_relative())
        p = here / p;
    // Works on the text alone, without looking at the disk: "/a/b/../c" becomes "/a/c".
    std::string s = p.lexically_normal().string();
    // The rest of the picker counts on the final "/": parent_of cuts that last character, and
    // names are appended straight after it.
    if (s.empty() || s.back() != '/')
        s += '/';
    return s;
}

// "/a/b/" becomes "/a/" and "/a/" becomes "/"; the root has no slash left once its own is cut, and
// stays "/".
std::string parent_of(const std::string& dir) {
    std::string s = dir.substr(0, dir.size() - 1);  // without its "/"
    std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? "/" : s.substr(0, slash + 1);
}

// The three vectors run in step: an entry is added to all of them together, so the index that
// pick_list returns fits each.
struct Listing {
    std::vector<std::string> shown;
    std::vector<std::string> names;  // the bare name behind each entry
    std::vector<bool> is_dir;
    int error = 0;  // why the directory could not be listed
};

Listing list_directory(Kit& k, const std::string& dir, const std::string& wildcard, int flags) {
    Listing l;
    if ((flags & picker_parent) && dir != "/") {
        l.shown.push_back(parent_entry);
        l.names.push_back("..");
        l.is_dir.push_back(true);
    }
    // Directories are sought with "*.*" and files with the caller's wildcard, so the user can walk
    // through directories that the wildcard does not match.
    std::vector<std::string> dirs, files;
    dos::Env& env = k.env();
    for (const dos::FindEntry& e : env.find(dir + "*.*", true, &l.error)) {
        if (e.directory)
            dirs.push_back(e.name);
    }
    // Returning here keeps the error for the footer and the parent entry if there is one, so the
    // user can still go up from a directory that cannot be listed.
    if (l.error != 0)
        return l;
    for (const dos::FindEntry& e : env.find(dir + wildcard, false, &l.error)) {
        if (!e.directory)
            files.push_back(e.name);
    }
    std::sort(dirs.begin(), dirs.end(), name_less);
    std::sort(files.begin(), files.end(), name_less);
    for (const auto& d : dirs) {
        // The name behind the entry stays as it was found, because name_cells may have put '?' in
        // the shown one.
        l.shown.push_back(name_cells(d) + "/");
        l.names.push_back(d);
        l.is_dir.push_back(true);
    }
    for (const auto& name : files) {
        l.shown.push_back(name_cells(name));
        l.names.push_back(name);
        l.is_dir.push_back(false);
    }
    return l;
}

}  // namespace

std::optional<std::string> file_picker(Kit& k, const std::string& pattern, int bar_attr,
                                       int text_attr, int border_attr, int border, int srow,
                                       int scol, int erow, int ecol, int flags,
                                       MenuCallback open_callback) {
    const std::size_t slash = pattern.rfind('/');
    std::string dir =
        absolute_dir(k, slash == std::string::npos ? "" : pattern.substr(0, slash + 1));
    const std::string wildcard = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (wildcard.empty()) {
        set_status(k, 2, "File picker without a wildcard");
        return std::nullopt;
    }
    std::string came_from;  // the directory just left upwards, to stand on it
    for (;;) {
        Listing l = list_directory(k, dir, wildcard, flags);
        int initial = 0;
        for (std::size_t i = 0; i < l.names.size() && !came_from.empty(); ++i) {
            if (l.is_dir[i] && l.names[i] == came_from)
                initial = int(i);
        }
        // The directory listed stands in the bottom border, or why it could
        // not be listed.
        auto opened = [&] {
            if (open_callback)
                open_callback();
            if (border != border_none) {
                // The two spaces round the text and the border's two sides take four columns:
                // edges 20 and 59 make 40 columns and leave 36.
                const int room = ecol - scol - 3;
                const std::string why =
                    l.error != 0 ? std::string(" (") + std::strerror(l.error) + ")" : "";
                // Also protects the unsigned subtraction below, which would wrap if the reason
                // were longer than the room.
                if (room > int(why.size()))
                    set_window_footer(
                        k,
                        " " + dos::shorten_path(name_cells(dir), std::size_t(room) - why.size()) +
                            why + " ",
                        2, border_attr);
            }
        };
        int chosen = pick_list(k, srow, scol, erow, ecol, border, border_attr, text_attr, bar_attr,
                               l.shown, initial, opened);
        if (chosen < 0)
            return std::nullopt;
        const std::size_t i = std::size_t(chosen);
        if (!l.is_dir[i])
            return dir + l.names[i];
        // Going up from "/a/b/" sets came_from to "b", so the next listing starts on that
        // directory; going down clears it and starts at the first entry.
        if (l.names[i] == "..") {
            std::string here = dir.substr(0, dir.size() - 1);
            came_from = here.substr(here.rfind('/') + 1);
            dir = parent_of(dir);
        } else {
            came_from.clear();
            dir += l.names[i] + "/";
        }
    }
}

}  // namespace kit
