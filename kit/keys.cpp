// DOS key codes: the codes of character keys and readable names.
#include <cctype>
#include <cstdio>

#include "kit/kit.h"

namespace kit {

namespace {

// Scan codes of the US keyboard for the printable ASCII characters (shifted
// characters share the scan code of their key).
int scan_of_ascii(unsigned char c) {
    // The two tables run in parallel: a character's place in its row is the same shifted or not,
    // and keys in a row have consecutive scan codes. "d" and "D" are third in the third row, so
    // both give 0x1E + 2 = 0x20.
    static const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                       "\\zxcvbnm,./"};
    static const char* const shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                          "|ZXCVBNM<>?"};
    static const int first_scan[] = {0x02, 0x10, 0x1E, 0x2B};
    if (c == ' ')
        return 0x39;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c)
                return first_scan[r] + i;
        }
    }
    // Characters outside the tables have no scan code.
    return 0;
}

struct Named {
    int code;
    const char* name;
};

// key_name searches this table before it works out a name.
constexpr Named named_keys[] = {
    {key::Esc, "Esc"},
    {key::Enter, "Enter"},
    {key::Tab, "Tab"},
    {key::ShiftTab, "Shift-Tab"},
    {key::Backspace, "Backspace"},
    {key::Space, "Space"},
    {key::Up, "Up"},
    {key::Down, "Down"},
    {key::Left, "Left"},
    {key::Right, "Right"},
    {key::Home, "Home"},
    {key::End, "End"},
    {key::PgUp, "PgUp"},
    {key::PgDn, "PgDn"},
    {key::Ins, "Ins"},
    {key::Del, "Del"},
    {key::CtrlLeft, "Ctrl-Left"},
    {key::CtrlRight, "Ctrl-Right"},
    {key::CtrlHome, "Ctrl-Home"},
    {key::CtrlEnd, "Ctrl-End"},
    {key::CtrlPgUp, "Ctrl-PgUp"},
    {key::CtrlPgDn, "Ctrl-PgDn"},
    {key::F11, "F11"},
    {key::F12, "F12"},
};

}  // namespace

// Builds a code with the scan code in the high byte and the character in the low one: "a" gives
// 0x1E61. A character without a key keeps a high byte of 0.
int key::of_char(unsigned char c) {
    // These four come first because their characters are also control codes; Tab, Enter and
    // Backspace would otherwise come out as Ctrl-I, Ctrl-M and Ctrl-H.
    if (c == 0x1B)
        return Esc;
    if (c == '\r')
        return Enter;
    if (c == '\t')
        return Tab;
    if (c == 0x08)
        return Backspace;
    // Control codes take the scan code of their letter: 3 is Ctrl-C, with the scan code of "c",
    // giving 0x2E03.
    if (c >= 1 && c <= 26)
        return scan_of_ascii(std::uint8_t('a' + c - 1)) << 8 | c;
    return scan_of_ascii(c) << 8 | c;
}

// Alt keys have a low byte of 0. Letters keep their scan code, so Alt-A is 0x1E00, while the
// digits have a range of their own: Alt-1 is 0x7800 and Alt-9 is 0x8000. Other characters give 0.
int key::alt(char c) {
    unsigned char l = std::uint8_t(std::tolower(std::uint8_t(c)));
    if (l >= 'a' && l <= 'z')
        return scan_of_ascii(l) << 8;
    if (l >= '1' && l <= '9')
        return (0x78 + (l - '1')) << 8;
    if (l == '0')
        return 0x8100;
    if (l == '-')
        return 0x8200;
    if (l == '=')
        return 0x8300;
    return 0;
}

// Takes letters of either case; Ctrl-A is 0x1E01. Anything else gives 0.
int key::ctrl(char c) {
    unsigned char l = std::uint8_t(std::tolower(std::uint8_t(c)));
    if (l < 'a' || l > 'z')
        return 0;
    return scan_of_ascii(l) << 8 | (l - 'a' + 1);
}

// Tries the named keys, then the function keys, then Alt, Ctrl and plain characters by building
// their codes and comparing. 0x3B00 becomes "F1" and 0x1E61 becomes "'a'".
std::string key_name(int code) {
    for (const auto& n : named_keys) {
        if (n.code == code)
            return n.name;
    }
    int scan = code >> 8;
    int ch = code & 0xFF;
    char buf[32];
    if (ch == 0) {
        if (scan >= 0x3B && scan <= 0x44)
            return "F" + std::to_string(scan - 0x3A);
        if (scan >= 0x54 && scan <= 0x5D)
            return "Shift-F" + std::to_string(scan - 0x53);
        if (scan >= 0x5E && scan <= 0x67)
            return "Ctrl-F" + std::to_string(scan - 0x5D);
        if (scan >= 0x68 && scan <= 0x71)
            return "Alt-F" + std::to_string(scan - 0x67);
        for (int c = 'a'; c <= 'z'; ++c) {
            if (key::alt(char(c)) == code)
                return std::string("Alt-") + char(std::toupper(c));
        }
        for (int c = '0'; c <= '9'; ++c) {
            if (key::alt(char(c)) == code)
                return std::string("Alt-") + char(c);
        }
    } else if (ch >= 1 && ch <= 26 && key::ctrl(char('a' + ch - 1)) == code) {
        // The whole code has to match, so a control character with another scan code is shown as a
        // number.
        return std::string("Ctrl-") + char('A' + ch - 1);
    } else if (ch >= 0x20 && ch < 0x7F && key::of_char(std::uint8_t(ch)) == code) {
        return std::string("'") + char(ch) + "'";
    }
    // The mask limits the number to four hex digits.
    std::snprintf(buf, sizeof buf, "0x%04X", code & 0xFFFF);
    return buf;
}

}  // namespace kit
