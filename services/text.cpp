/*
 * Trims, replaces, converts and wraps byte strings, keeping no state between calls. Functions that
 * take a reference change the caller's string and hand it back or report whether something was
 * found; those that take a value work on their own copy. Case changes compare ASCII ranges
 * directly, so the locale has no say in them. wrap_text depends on dos::shorten_path for a path
 * too long for its row.
 */
#include "services/text.h"

#include <cstdlib>
#include <cstring>

#include "dos/names.h"

namespace weld {

std::string& trim_leading(std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && is_blank_or_control(static_cast<unsigned char>(s[i])))
        ++i;
    s.erase(0, i);
    return s;
}

std::string& trim_trailing(std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && is_blank_or_control(static_cast<unsigned char>(s[n - 1])))
        --n;
    s.resize(n);
    return s;
}

std::string trimmed(std::string s) {
    trim_trailing(s);
    trim_leading(s);
    return s;
}

bool replace_substring(std::string& s, const std::string& what, const std::string& with) {
    auto at = s.find(what);
    // An empty search text would be found at position 0 and the replacement inserted there; it
    // counts as absent instead.
    if (what.empty() || at == std::string::npos)
        return false;
    s.replace(at, what.size(), with);
    return true;
}

bool delete_substring(std::string& s, const std::string& what) {
    return replace_substring(s, what, "");
}

long string_to_int(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Digits past this limit are read but no longer added, so the value cannot overflow:
        // "1234567890123" gives 123456789012.
        if (v < 100000000000L)
            v = v * 10 + (s[i] - '0');
        ++i;
    }
    return negative ? -v : v;
}

std::string format_number_field(long value, int width) {
    std::string t = std::to_string(value);
    if (int(t.size()) < width)
        t.append(std::size_t(width) - t.size(), ' ');
    return t;
}

std::string to_upper(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return s;
}

std::string to_lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return s;
}

std::vector<std::string> wrap_text(const std::string& text, std::size_t width) {
    std::vector<std::string> rows;
    if (width == 0)
        return rows;
    std::string rest = text;
    while (rest.size() > width) {
        std::string row;
        std::size_t cut;  // where the rest goes on
        // The search includes position width itself, so a row may be filled exactly: "ab cd ef" at
        // width 5 finds the blank at 5 and gives "ab cd", then "ef".
        const std::size_t blank = rest.rfind(' ', width);
        // A blank with only blanks before it is no place to break, as the row would come out
        // empty.
        if (blank != std::string::npos && rest.find_first_not_of(' ') < blank) {
            row = rest.substr(0, blank);
            row.erase(row.find_last_not_of(' ') + 1);
            cut = blank;
        } else {
            // The first word does not fit a row on its own.
            cut = rest.find(' ', rest.find_first_not_of(' '));
            if (cut == std::string::npos)
                cut = rest.size();
            const std::string word = rest.substr(0, cut);
            if (word.find('/') != std::string::npos) {
                row = dos::shorten_path(word, width);
            } else {
                row = rest.substr(0, width);
                cut = width;
            }
        }
        rows.push_back(row);
        const std::size_t next = rest.find_first_not_of(' ', cut);
        rest = next == std::string::npos ? std::string() : rest.substr(next);
    }
    // An empty text still gives one empty row, so only width 0 returns no rows.
    if (!rest.empty() || rows.empty())
        rows.push_back(rest);
    return rows;
}

std::string unreadable_directory(const std::string& directory, int err) {
    return "Unreadable directory " +
           (directory.empty() ? std::string("./") : dos::with_slash(directory)) + " (" +
           std::strerror(err) + ")";
}

}  // namespace weld
