#include "formats/names_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <unordered_map>

#include "dos/env.h"
#include "formats/text_reader.h"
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

// A word of eight bytes, the first the lowest.
std::uint64_t little_endian_word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, sizeof w);
    } else {
        for (int i = 7; i >= 0; --i)
            w = w << 8 | p[i];
    }
    return w;
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// Bit 7 of every byte of `w` that is 0, and only of those.
std::uint64_t zero_bytes(std::uint64_t w) {
    return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// Bit 7 of every byte of `w` that is neither a blank nor a control
// (is_blank_or_control): above 0x20 and not 0x7F.
std::uint64_t name_bytes(std::uint64_t w) {
    std::uint64_t above_blank = (((w & kLow7) + 0x5F5F5F5F5F5F5F5FULL) | w) & kHigh;
    return above_blank & ~zero_bytes(w ^ kLow7);
}

// FNV-1a over the bytes of a name.
std::uint32_t name_hash(const char* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    return h;
}

}  // namespace

std::string names_file_path(const std::string& config_path) {
    // The last ".CFG" (any case) of the file's own name becomes ".NMS":
    // "X.CFG.BAK" has "X.NMS.BAK"; one in a directory such as "~/.cfg/"
    // stays as it is.
    std::size_t name_start = config_path.rfind('/') + 1;  // 0 when there is no '/'
    std::string name = to_upper(config_path.substr(name_start));
    std::size_t at = name.rfind(".CFG");
    if (at == std::string::npos)
        return "";
    std::string names = config_path;
    names.replace(name_start + at, 4, ".NMS");
    return names;
}

Status load_names_file(dos::Env& env, const std::string& config_path, NamesList& list) {
    free_names_list(list);
    std::string path = names_file_path(config_path);
    if (path.empty())
        return {};
    // Only a missing names file means "no names": one that is a link, a FIFO
    // or a directory would otherwise let every message pass without a word.
    if (!env.is_regular_file(path)) {
        if (!env.exists(path) && !env.is_symlink(path))
            return {};
        return Status::failure(Failure::damaged,
                               "The names file " + path +
                                   " is not a regular file (a link, a FIFO or a directory): "
                                   "nothing is merged with it.",
                               path);
    }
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

void NameIndex::assign(std::vector<std::pair<std::string, NameRule>> rules) {
    rules_ = std::move(rules);
    lengths_ = 0;
    firsts_ = {};
    std::size_t n = 16;
    while (n < rules_.size() * 2)
        n *= 2;
    slots_.assign(n, 0);
    for (std::size_t r = 0; r < rules_.size(); ++r) {
        const std::string& name = rules_[r].first;
        // A header field gives at most kNameLimit characters: a longer name
        // is never asked for.
        if (name.size() > kNameLimit)
            continue;
        lengths_ |= 1u << name.size();
        if (!name.empty()) {
            auto c = static_cast<unsigned char>(name[0]);
            firsts_[c / 64] |= std::uint64_t(1) << (c % 64);
        }
        for (std::size_t i = name_hash(name.data(), name.size()) & (n - 1);;
             i = (i + 1) & (n - 1)) {
            if (slots_[i] == 0) {
                slots_[i] = std::uint32_t(r + 1);
                break;
            }
        }
    }
}

const NameRule* NameIndex::find(std::string_view field) const {
    std::size_t cut = std::min(field.size(), kNameLimit);
    // Most names of a packet begin with a letter no rule's name begins with.
    std::size_t first = 0;
    while (first < cut && field[first] != '\0' &&
           is_blank_or_control(static_cast<unsigned char>(field[first])))
        ++first;
    if (first < cut && field[first] != '\0') {
        auto c = static_cast<unsigned char>(field[first]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        if ((firsts_[c / 64] >> (c % 64) & 1u) == 0)
            return nullptr;
    }
    // The field eight bytes at a time: zeros after it (and after its 25th
    // byte) end it as a NUL does. A whole header field is read in place.
    std::uint8_t bytes[32] = {};
    const std::uint8_t* at = bytes;
    std::array<std::uint64_t, 4> words;
    if (cut == kNameLimit) {
        at = reinterpret_cast<const std::uint8_t*>(field.data());
        for (int w = 0; w < 3; ++w)
            words[std::size_t(w)] = little_endian_word(at + 8 * w);
        words[3] = at[24];
    } else {
        std::memcpy(bytes, field.data(), cut);
        for (int w = 0; w < 4; ++w)
            words[std::size_t(w)] = little_endian_word(bytes + 8 * w);
    }
    std::uint32_t rule = rule_of(at, words.data());
    return rule ? &rules_[rule - 1].second : nullptr;
}

std::uint32_t NameIndex::rule_of(const std::uint8_t* bytes, const std::uint64_t* words) const {
    std::size_t end = 0;
    for (int w = 0;; ++w) {
        if (std::uint64_t z = zero_bytes(words[w])) {
            end = std::size_t(8 * w + std::countr_zero(z) / 8);
            break;
        }
    }
    // The first and the last character that is not a blank or a control,
    // before the end.
    std::size_t begin = end;
    std::size_t last = 0;
    for (int w = 0; 8 * std::size_t(w) < end; ++w) {
        std::uint64_t kept = name_bytes(words[w]);
        if (end < 8 * std::size_t(w) + 8)
            kept &= (std::uint64_t(1) << (8 * (end - 8 * std::size_t(w)))) - 1;
        if (!kept)
            continue;
        begin = std::min(begin, std::size_t(8 * w + std::countr_zero(kept) / 8));
        last = std::size_t(8 * w + (63 - std::countl_zero(kept)) / 8) + 1;
    }
    std::size_t n = begin < last ? last - begin : 0;
    if ((lengths_ >> n & 1u) == 0)
        return 0;
    char key[kNameLimit];
    for (std::size_t i = 0; i < n; ++i) {
        auto c = char(bytes[begin + i]);
        key[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = name_hash(key, n) & mask; slots_[i] != 0; i = (i + 1) & mask) {
        const std::string& name = rules_[slots_[i] - 1].first;
        if (name.size() == n && std::equal(key, key + n, name.data()))
            return slots_[i];
    }
    return 0;
}

NamesList parse_names_file(const std::string& text) {
    NamesList list;
    list.loaded = true;
    DosTextReader reader;
    reader.assign(text);
    std::string line;
    while (reader.read_line(line, kLineLimit))
        add_line(list, line);
    // The entries of one name, in any case, become one rule.
    std::vector<std::pair<std::string, NameRule>> rules;
    std::unordered_map<std::string, std::size_t> by_name;
    for (const NameEntry& e : list.entries) {
        auto [it, added] = by_name.try_emplace(to_upper(e.name), rules.size());
        if (added)
            rules.emplace_back(it->first, NameRule{});
        NameRule& rule = rules[it->second].second;
        if (e.conferences[0] == -1)
            rule.every_conference = true;
        else
            rule.conferences.insert(rule.conferences.end(), e.conferences.begin(),
                                    e.conferences.end());
    }
    for (auto& [name, rule] : rules) {
        std::sort(rule.conferences.begin(), rule.conferences.end());
        rule.conferences.erase(std::unique(rule.conferences.begin(), rule.conferences.end()),
                               rule.conferences.end());
    }
    list.rules.assign(std::move(rules));
    return list;
}

bool names_accept(const NamesList& list, int conference, std::string_view to_name,
                  std::string_view from_name) {
    if (!list.loaded || NamesJudge::everyone_reads(list, conference))
        return true;
    for (std::string_view field : {to_name, from_name})
        if (NamesJudge::allows(list.rules.find(field), conference))
            return true;
    return false;
}

const NameRule* NamesJudge::remember(std::size_t pair, const Key& key, std::string_view field) {
    Remembered& first = remembered_[pair];
    Remembered& second = remembered_[pair + 1];
    if (second.key != key)
        second = {key, list_.rules.find(field)};
    std::swap(first, second);
    return first.rule;
}

void free_names_list(NamesList& list) {
    list = NamesList{};
}

}  // namespace weld
