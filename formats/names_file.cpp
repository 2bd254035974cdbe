#include "formats/names_file.h"

#include <algorithm>
#include <new>

#include "formats/text_reader.h"
#include "services/dos/env.h"
#include "services/text.h"

namespace weld {

namespace {

constexpr std::size_t kLineLimit = 79;
constexpr std::size_t kNameLimit = 25;

// Reads comma-separated numbers into `slots`: each item is at most its first
// five characters, trimmed; an empty item writes -1 and ends the list, as
// does the item with no comma behind it and a full set of slots.
template <std::size_t N>
void read_numbers(const std::string& text, std::array<int, N>& slots) {
    std::size_t pos = 0;
    for (std::size_t slot = 0; slot < N; ++slot) {
        std::size_t comma = text.find(',', pos);
        std::string item =
            text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        item = trimmed(item.substr(0, 5));
        if (item.empty()) {
            slots[slot] = -1;
            return;
        }
        slots[slot] = int(string_to_int(item));
        if (comma == std::string::npos)
            return;
        pos = comma + 1;
    }
}

void add_line(NamesList& list, const std::string& line) {
    NameEntry entry;
    std::size_t comma = line.find(',');
    if (comma != std::string::npos) {
        if (comma > kNameLimit)
            return;
        entry.name = trimmed(line.substr(0, comma));
        std::string rest = line.substr(comma + 1);
        if (equal_nocase(entry.name, "EveryOne"))
            read_numbers(rest, list.everyone);
        else
            read_numbers(rest, entry.conferences);
    } else {
        entry.name = trimmed(line);
        if (entry.name.size() > kNameLimit)
            return;
    }
    list.entries.push_back(std::move(entry));
}

// The header field as the rules name it: up to its first NUL and at most
// kNameLimit characters, trimmed, in upper case. Into `key`, which keeps its
// memory from one message to the next.
void rule_key(std::string_view raw, std::string& key) {
    raw = raw.substr(0, std::min(raw.size(), kNameLimit));
    raw = raw.substr(0, raw.find('\0'));
    std::size_t begin = 0, end = raw.size();
    while (end > begin && is_blank_or_control(static_cast<unsigned char>(raw[end - 1])))
        --end;
    while (begin < end && is_blank_or_control(static_cast<unsigned char>(raw[begin])))
        ++begin;
    key.assign(raw.substr(begin, end - begin));
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

}  // namespace

std::string names_file_path(const std::string& config_path) {
    // Only the extension of the file's own name: a directory such as
    // "~/.cfg/" stays as it is.
    std::size_t name_start = config_path.rfind('/') + 1;  // 0 when there is no '/'
    std::size_t dot = config_path.rfind('.');
    if (dot == std::string::npos || dot < name_start || to_upper(config_path.substr(dot)) != ".CFG")
        return "";
    return config_path.substr(0, dot) + ".NMS";
}

Status load_names_file(dos::Env& env, const std::string& config_path, NamesList& list) {
    free_names_list(list);
    std::string path = names_file_path(config_path);
    if (path.empty() || !env.is_regular_file(path))
        return {};
    DosTextReader reader;
    if (Status opened = reader.open(env, path); !opened.ok())
        return opened;
    std::string text = reader.text();
    if (!is_names_text(text))
        return Status::failure(Failure::damaged, damaged_names_text(path), path);
    try {
        list = parse_names_file(text);
    } catch (const std::bad_alloc&) {
        free_names_list(list);
        return Status::failure(Failure::no_memory, "Insufficient memory available", path);
    }
    return {};
}

bool is_names_text(const std::string& text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == 0x1A)
            return true;  // the end of a DOS text file
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return false;
    }
    return true;
}

std::string damaged_names_text(const std::string& path) {
    return "The names file " + path + " is damaged: it is not a text file.";
}

NamesList parse_names_file(const std::string& text) {
    NamesList list;
    list.loaded = true;
    DosTextReader reader;
    reader.assign(text);
    std::string line;
    while (reader.read_line(line, kLineLimit))
        add_line(list, line);
    for (const NameEntry& e : list.entries) {
        NameRule& rule = list.rules[to_upper(e.name)];
        if (e.conferences[0] == -1)
            rule.every_conference = true;
        else
            rule.conferences.insert(rule.conferences.end(), e.conferences.begin(),
                                    e.conferences.end());
    }
    for (auto& [name, rule] : list.rules) {
        std::sort(rule.conferences.begin(), rule.conferences.end());
        rule.conferences.erase(std::unique(rule.conferences.begin(), rule.conferences.end()),
                               rule.conferences.end());
    }
    return list;
}

bool names_accept(const NamesList& list, int conference, std::string_view to_name,
                  std::string_view from_name) {
    if (!list.loaded)
        return true;
    for (int c : list.everyone) {
        if (c == -1)
            break;
        if (c == conference)
            return true;
    }
    thread_local std::string key;
    for (std::string_view field : {to_name, from_name}) {
        rule_key(field, key);
        auto found = list.rules.find(key);
        if (found == list.rules.end())
            continue;
        const NameRule& rule = found->second;
        if (rule.every_conference ||
            std::binary_search(rule.conferences.begin(), rule.conferences.end(), conference))
            return true;
    }
    return false;
}

void free_names_list(NamesList& list) {
    list = NamesList{};
}

}  // namespace weld
