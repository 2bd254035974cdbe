// The names file (.NMS) beside a BBS configuration: the names, and per name
// the conferences, whose messages the merge keeps, plus the "everyone" list
// of conferences whose every message is kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/status.h"

namespace dos {
class Env;
}

namespace weld {

struct NameEntry {
    std::string name;  // at most 25 characters
    // Up to three conference numbers, -1 for an empty slot; a first slot of
    // -1 means every conference.
    std::array<int, 3> conferences{-1, -1, -1};
};

// What all the entries of one name (any letter case) allow together.
struct NameRule {
    bool every_conference = false;  // an entry of the name has no conferences
    std::vector<int> conferences;   // the slots of its other entries
};

// The rules by upper-case name in one open-addressed table, looked up
// straight from a header's raw name field: the field is trimmed, upper-cased
// and hashed only when some rule's name begins with its first character and
// has its length.
class NameIndex {
  public:
    // Builds the table; `rules` are keyed by upper-case name.
    void assign(std::vector<std::pair<std::string, NameRule>> rules);
    // The rule of the name a 25-byte header field holds (up to its first
    // NUL, trimmed of blanks and controls, in upper case), or nullptr.
    const NameRule* find(std::string_view field) const;
    std::size_t size() const { return rules_.size(); }

  private:
    // The index into rules_ plus one (0: none) of the rule of the field: `words` its first 32 bytes
    // eight at a time (zeros after its end), `bytes` the field itself up to its end.
    std::uint32_t rule_of(const std::uint8_t* bytes, const std::uint64_t* words) const;

    std::vector<std::pair<std::string, NameRule>> rules_;
    std::vector<std::uint32_t> slots_;       // index into rules_ plus one; 0 is empty
    std::uint32_t lengths_ = 0;              // bit n: some name has n characters
    std::array<std::uint64_t, 4> firsts_{};  // bit c: some name begins with c
};

struct NamesList {
    bool loaded = false;             // false: no names file, every message passes
    std::vector<NameEntry> entries;  // in file order
    std::array<int, 10> everyone{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The entries by upper-case name, so that a message is judged in the same
    // time however many names there are; built by parse_names_file.
    NameIndex rules;
};

// The names file's path: the configuration's path with the extension ".CFG"
// (any letter case) of its file name replaced by ".NMS"; empty when the file
// name has no such extension.
std::string names_file_path(const std::string& config_path);

// Builds the list from the names file of a configuration; when there is no
// such file there is no list. One that is no regular file (a symbolic link,
// a FIFO, a directory) is refused as damaged. A file that exists but cannot be opened fails
// with "Unable to access file: <path>", one that cannot be read with the
// system's reason, one that is not text as damaged; the list is then empty.
Status load_names_file(dos::Env& env, const std::string& config_path, NamesList& list);

// A names file is text: no control characters but tabs, line and page ends
// (before a Ctrl-Z, which ends it). Anything else is a damaged file, which
// would drop every message.
bool is_names_text(const std::string& text);
// "The names file <path> is damaged: it is not a text file."
std::string damaged_names_text(const std::string& path);

// Parses the text of a names file (as DOS reads it in text mode). Throws
// std::bad_alloc when the list cannot be had.
NamesList parse_names_file(const std::string& text);

// Keep (true) or drop a message of `conference` with these to and from
// fields (the raw 25-byte fields; trimmed here).
bool names_accept(const NamesList& list, int conference, std::string_view to_name,
                  std::string_view from_name);

// names_accept for the messages of a run, one after another: the rule found
// for a whole 25-byte header field is remembered by the field's bytes, since
// a packet's messages repeat a few names (most are to ALL). The list stays
// as it is while the judge is in use.
class NamesJudge {
  public:
    explicit NamesJudge(const NamesList& list) : list_(list) {}
    bool accept(int conference, std::string_view to_name, std::string_view from_name) {
        if (!list_.loaded || everyone_reads(list_, conference))
            return true;
        return allows(rule_of(to_name), conference) || allows(rule_of(from_name), conference);
    }
    // Whether the list's everyone line holds the conference.
    static bool everyone_reads(const NamesList& list, int conference) {
        for (int c : list.everyone) {
            if (c == -1)
                break;
            if (c == conference)
                return true;
        }
        return false;
    }
    // Whether a name of this rule (none: no rule) has its messages of the
    // conference kept.
    static bool allows(const NameRule* rule, int conference) {
        return rule &&
               (rule->every_conference ||
                std::binary_search(rule->conferences.begin(), rule->conferences.end(), conference));
    }

  private:
    // A whole field's bytes, eight at a time; the last word holds its 25th
    // byte and a bit no empty place has.
    using Key = std::array<std::uint64_t, 4>;
    struct Remembered {
        Key key{};
        const NameRule* rule = nullptr;
    };

    const NameRule* rule_of(std::string_view field) {
        if (field.size() != kField)
            return list_.rules.find(field);
        Key key;
        std::memcpy(key.data(), field.data(), 24);
        key[3] = static_cast<unsigned char>(field[24]) | 0x100u;
        std::size_t pair = std::size_t((key[0] * 0x9E3779B97F4A7C15ULL) >> 59) * 2;
        if (remembered_[pair].key == key)
            return remembered_[pair].rule;
        return remember(pair, key, field);
    }
    // The field not found in the first place of its pair: found in the
    // second, or looked up; either way now in the first.
    const NameRule* remember(std::size_t pair, const Key& key, std::string_view field);

    static constexpr std::size_t kField = 25;
    const NamesList& list_;
    // Pairs of places, chosen by the field's first eight bytes.
    std::array<Remembered, 64> remembered_{};
};

void free_names_list(NamesList& list);

}  // namespace weld
