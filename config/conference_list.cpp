/*
 * Reads a packet's identity and conferences from CONTROL.DAT, then marks, labels and sorts the
 * list. The file is read strictly forward, so the calls must run open, read_header,
 * read_conferences. Marking must come before sorting, because PERSONAL and REPLY files are matched
 * by position in the list, and before the texts are made, because these show the mark. Sorting
 * looks at marks and names, not at the display texts.
 */
#include "config/conference_list.h"

#include <algorithm>
#include <cstdio>

#include "dos/dos.h"
#include "dos/env.h"
#include "services/text.h"

namespace weld {

namespace {

constexpr std::size_t kLineLimit = 79;
// With the brackets and blanks around it, the longest title is 53 characters.
constexpr std::size_t kTitleNameWidth = 49;
// The width names are blank-filled to for sorting, and the shortest text.
constexpr std::size_t kNameWidth = 14;
constexpr std::size_t kTextWidth = 21;

bool starts_with_nocase(const std::string& name, const std::string& prefix) {
    return name.size() >= prefix.size() && equal_nocase(name.substr(0, prefix.size()), prefix);
}

// Bytes above 0x7F are not folded; they compare by their unsigned value, after all ASCII letters.
unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// True when `b` belongs before `a`: marked conferences first, then the names,
// blank-filled to one width, compared ignoring the case of A-Z.
bool out_of_order(const ConferenceNode& a, const ConferenceNode& b) {
    // When just one of the two is marked, they are out of order exactly when it is the second.
    if (a.marked != b.marked)
        return b.marked;
    std::string ka = a.name, kb = b.name;
    std::size_t width = std::max({ka.size(), kb.size(), kNameWidth});
    ka.resize(width, ' ');
    kb.resize(width, ' ');
    for (std::size_t i = 0; i < width; ++i) {
        unsigned char ca = upper(static_cast<unsigned char>(ka[i]));
        unsigned char cb = upper(static_cast<unsigned char>(kb[i]));
        if (ca != cb)
            return ca > cb;
    }
    // A tie must count as in order: reporting it as out of order would swap the pair on every
    // pass, and the sort would not end.
    return false;
}

}  // namespace

bool ControlDat::open(dos::Env& env, const std::string& work_dir) {
    return file_.open(env, work_dir).ok();
}

PacketFacts ControlDat::read_header() {
    PacketFacts facts;
    std::string line[12];
    for (int n = 1; n <= 11; ++n)
        line[n] = file_.next_line(kLineLimit).value_or("");

    std::string name = trimmed(line[1]);
    if (name.size() > kTitleNameWidth)
        name.resize(kTitleNameWidth);
    facts.bbs_title = "[ " + name + " ]";

    facts.current_bbs_id = bbs_id_of_line(line[5]);

    facts.user_name = trimmed(line[7]);
    facts.declared_conferences = int(string_to_int(line[11])) + 1;
    return facts;
}

ConferenceList ControlDat::read_conferences(int declared, const StatusLine& status) {
    ConferenceList list;
    for (int i = 0; i < declared; ++i) {
        auto number = file_.next_line(kLineLimit);
        // A file shorter than declared gives a shorter list, not an error. If it ends after a
        // number, that conference is still kept, with an empty name.
        if (!number)
            break;
        ConferenceNode node;
        node.number = static_cast<std::int16_t>(string_to_int(*number));
        // Whole: the list shows as much of it as its window holds.
        std::string name = trimmed(file_.next_line(kLineLimit).value_or(""));
        if (status) {
            char shown[80];
            std::snprintf(shown, sizeof shown, "Conference: %d - %s        ", node.number,
                          name.c_str());
            status(shown);
        }
        node.name = name;
        node.text = name;
        list.push_back(std::move(node));
    }
    return list;
}

bool mark_indexed_conferences(dos::Env& env, const std::string& work_dir, ConferenceList& list) {
    // Numbers are collected and not nodes, so that when a number is listed twice both nodes are
    // marked, although only the first one found gets the count.
    std::vector<int> marked_numbers;
    // The nodes whose count is their own index file's: PERSONAL.NDX and
    // REPLY.NDX mark a node too, but count for it only when it has none.
    std::vector<const ConferenceNode*> counted_own;
    for (auto& node : list) {
        node.message_count = 0;
        node.marked = false;
    }
    for (const dos::FindEntry& entry : env.find(work_dir + "*.NDX")) {
        ConferenceNode* node = nullptr;
        bool own = false;
        if (starts_with_nocase(entry.name, "PERSONAL")) {
            if (!list.empty())
                node = &list[0];
        } else if (starts_with_nocase(entry.name, "REPLY")) {
            if (list.size() > 1)
                node = &list[1];
        } else {
            own = true;
            long number = string_to_int(entry.name);
            for (auto& n : list) {
                if (n.number == number) {
                    node = &n;
                    break;
                }
            }
        }
        // Leaving here can keep counts already set, but no node is marked yet, as marks are set
        // only after the last file.
        if (!node)
            return false;
        marked_numbers.push_back(node->number);
        bool has_own = std::find(counted_own.begin(), counted_own.end(), node) != counted_own.end();
        if (own && !has_own)
            counted_own.push_back(node);
        // Makes the result independent of the order in which files are found. If PERSONAL.NDX has
        // 50 bytes and the first conference's own file 500, the count is 10 and then 100 in one
        // order, and 100 at once and left alone in the other. An index record takes 5 bytes.
        if (own || !has_own)
            node->message_count = std::uint32_t(entry.size / 5);
    }
    // A mark belongs to the conference number, as one bit per number would.
    for (auto& node : list) {
        for (int n : marked_numbers) {
            if (n == node.number)
                node.marked = true;
        }
    }
    return true;
}

void format_conference_texts(ConferenceList& list) {
    for (auto& node : list) {
        char number[16];
        std::snprintf(number, sizeof number, "%4d", node.number);
        std::string text = std::string(number) + (node.marked ? " \xFE " : " - ") + node.name;
        if (text.size() < kTextWidth)
            text.resize(kTextWidth, ' ');
        // With a number of up to four characters, seven columns go to number and separator,
        // leaving 64 for the name.
        if (text.size() > kConferenceTextWidth)
            text.resize(kConferenceTextWidth);
        node.text = text;
    }
}

int sort_conference_list(ConferenceList& list, const StatusLine& status) {
    int pass = 0;
    // A bubble sort: neighbours are swapped until a pass changes nothing. That last pass is
    // counted too, so a sorted or empty list returns 1.
    for (;; ++pass) {
        if (status) {
            char shown[32];
            std::snprintf(shown, sizeof shown, "Pass: %d   ", pass);
            status(shown);
        }
        bool swapped = false;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            if (out_of_order(list[i], list[i + 1])) {
                std::swap(list[i], list[i + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            return pass + 1;
    }
}

bool wants_sort(char conference_sort, const std::function<bool()>& ask) {
    if (conference_sort == 'N')
        return false;
    // Without a function to ask, 'A' means no sorting.
    if (conference_sort == 'A')
        return ask && ask();
    return true;
}

}  // namespace weld
