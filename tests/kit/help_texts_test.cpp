// The help files: every help category the programs use has its section in
// the right file, and every section fits the help window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "tests/support/support.h"
#include "tests/support/test_kit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::source_dir;

// Counted in bytes of the string the kit returns; a line of exactly 76 still passes the window
// test.
constexpr std::size_t help_width = 76;

// The categories of the "@N" lines of a help file, in order, repeats kept.
std::vector<int> section_lines(const std::string& text) {
    // Repeats are kept because the uniqueness test looks for them here; the map built by
    // read_sections cannot show them.
    std::vector<int> categories;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // `pos` stands at a line start on each turn, so an "@" further along a line is ignored, as
        // is "@@ note", which has no digit after its first "@". For "@12 Bulk" std::stoi stops at
        // the blank and gives 12.
        if (text[pos] == '@' && pos + 1 < text.size() &&
            std::isdigit(static_cast<unsigned char>(text[pos + 1])))
            categories.push_back(std::stoi(text.substr(pos + 1)));
        // A last line without a newline moves `pos` to the end of the text, which stops the loop.
        std::size_t nl = text.find('\n', pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
    }
    return categories;
}

// The sections as the kit's help reads them.
std::map<int, std::vector<std::string>> read_sections(const std::string& path) {
    testsupport::TestKit test_kit;
    EXPECT_EQ(kit::help_define(test_kit.kit, path, 0, 0x1F, 0x1B, 0x1B, 0x1E, 0x71, 0), 0) << path;
    std::map<int, std::vector<std::string>> sections;
    for (int category : section_lines(read_text(path)))
        sections[category] = kit::help_section(test_kit.kit, category);
    return sections;
}

// ---- the scanner of help categories in the sources ----------------------------

// The index of the quote that closes the literal opened at `i`.
std::size_t literal_end(const std::string& src, std::size_t i) {
    // An unclosed literal gives the size of `src` or, after a final backslash, one more. Callers
    // may therefore use the result as a position to go on from, but not as an index without a
    // check.
    std::size_t j = i + 1;
    while (j < src.size() && src[j] != src[i]) {
        // The character after a backslash is stepped over unseen, so the middle quote of "a\"b"
        // does not end the literal.
        if (src[j] == '\\')
            ++j;
        ++j;
    }
    return j;
}

// The source with comments blanked out (string and character literals kept).
std::string strip_comments(const std::string& src) {
    std::string out;
    out.reserve(src.size());
    // There is no step in the loop header: each branch moves `i` past what it has dealt with.
    for (std::size_t i = 0; i < src.size();) {
        char c = src[i];
        // Literals are tested before comments, so the slashes in "a // b" stay part of the string.
        if (c == '"' || c == '\'') {
            std::size_t j = literal_end(src, i);
            out.append(src, i, j + 1 - i);
            i = j + 1;
        } else if (src.compare(i, 2, "//") == 0) {
            // The newline itself is left for the next turn, which copies it, so code on the
            // following line stays separate.
            while (i < src.size() && src[i] != '\n')
                ++i;
        } else if (src.compare(i, 2, "/*") == 0) {
            std::size_t end = src.find("*/", i + 2);
            i = end == std::string::npos ? src.size() : end + 2;
            // One blank takes the comment's place so that the words on either side of it do not
            // run together.
            out += ' ';
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The top-level arguments of the call whose "(" is at `open`, or nothing
// when the parentheses do not close.
std::optional<std::vector<std::string>> call_arguments(const std::string& src, std::size_t open) {
    // One empty argument is there from the start, so `args.back()` is valid before the first
    // comma.
    std::vector<std::string> args(1);
    // Counts the brackets opened inside the call. The call's own "(" is not counted, so its ")" is
    // met at depth 0.
    int depth = 0;
    for (std::size_t i = open + 1; i < src.size(); ++i) {
        char c = src[i];
        if (c == '"' || c == '\'') {
            std::size_t j = literal_end(src, i);
            args.back().append(src, i, j + 1 - i);
            // Stops on the closing quote; the loop's own step then moves past it.
            i = j;
            continue;
        }
        // The three kinds of bracket share one counter, which keeps the comma of `[] { f(1, 2); }`
        // inside a single argument.
        if (c == '(' || c == '{' || c == '[')
            ++depth;
        if (c == ')' || c == '}' || c == ']') {
            if (depth == 0) {
                // `f()` has left one blank argument behind; it is turned into an empty list so
                // that callers can tell it from a call with an argument.
                if (args.size() == 1 && args[0].find_first_not_of(" \t\r\n") == std::string::npos)
                    args.clear();
                return args;
            }
            --depth;
        }
        if (c == ',' && depth == 0)
            args.emplace_back();
        else
            args.back() += c;
    }
    return std::nullopt;
}

// An integer literal (decimal or hex, blanks around), or nothing.
std::optional<int> literal(const std::string& arg) {
    std::size_t b = arg.find_first_not_of(" \t\r\n");
    std::size_t e = arg.find_last_not_of(" \t\r\n");
    // For a blank argument `e` is npos as well, so this has to return before the substr.
    if (b == std::string::npos)
        return std::nullopt;
    std::string t = arg.substr(b, e - b + 1);
    std::size_t used = 0;
    try {
        // Base 0 lets the prefix choose the base: "0x10" gives 16 and "21" gives 21. Text that
        // starts with no number, or a number too big for int, throws and ends as nothing.
        int v = std::stoi(t, &used, 0);
        // The whole argument must be used up, so "1 + 2", where stoi stops after one character, is
        // not taken for 1.
        if (used == t.size())
            return v;
    } catch (...) {
    }
    return std::nullopt;
}

// The calls that take a help category, which argument holds it (-1: the
// last) and how many categories follow from it (a file choice uses the
// category for its list, + 1 for its question and + 2 for its path entry).
struct CategoryCall {
    const char* name;
    // Counted from 0, so 2 is the third argument.
    int argument;
    int span;
};
constexpr CategoryCall category_calls[] = {
    {"menu_item", -1, 1},         {"form_field", -1, 1},
    {"ask_yes_no", -1, 1},        {"help_push", -1, 1},
    {"help_set", -1, 1},          {"choose_file", -1, 3},
    {"choose_packet", -1, 1},     {"check_packet_selected", 2, 1},
    {"confirm_directory", -1, 1},
};

// One category found in a source; `where` holds the file and the call's name for the failure
// message.
struct Use {
    int category;
    std::string where;
};

// Goes through the stripped text once for each name in the table and keeps the calls whose
// category is an integer literal. Variables, expressions and declarations such as `int
// help_category` drop out because literal() gives nothing for them.
std::vector<Use> scan_source(const std::string& text, const std::string& where) {
    std::vector<Use> uses;
    const std::string src = strip_comments(text);
    for (const auto& call : category_calls) {
        const std::string name = call.name;
        // The search goes on one character after the last hit, not after the call, so a call
        // nested in another's arguments is found too.
        for (std::size_t at = src.find(name); at != std::string::npos;
             at = src.find(name, at + 1)) {
            // Rejects the tail of a longer name, such as my_help_push, while `kit::help_push`
            // passes because ":" is no part of a name. A longer name that only starts the same
            // fails below, where "(" must follow.
            if (at > 0 &&
                (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_'))
                continue;
            std::size_t open = at + name.size();
            while (open < src.size() && std::isspace(static_cast<unsigned char>(src[open])))
                ++open;
            if (open >= src.size() || src[open] != '(')
                continue;
            auto args = call_arguments(src, open);
            if (!args || args->empty())
                continue;
            int index = call.argument < 0 ? int(args->size()) - 1 : call.argument;
            // A call with too few arguments for the table's index is passed over, which also keeps
            // the access below in range.
            if (index >= int(args->size()))
                continue;
            if (auto v = literal((*args)[std::size_t(index)])) {
                // A span of 3 on category 110 records 110, 111 and 112, all with the same place.
                for (int k = 0; k < call.span; ++k)
                    uses.push_back({*v + k, where + ": " + name});
            }
        }
    }
    return uses;
}

TEST(HelpCategoryScanner, FindsLiteralCategoriesAndSkipsTheRest) {
    const std::string src = R"(
        // menu_item(0, 1, "Commented", 'C', 1, 0, nullptr, 0, 900);
        /* help_push(901); */
        int menu_item(int row, int col, const std::string& text, int help_category);
        menu_item(0, 1, "Help, (with) comma", ',', 1, 0, [] { f(1, 2); }, 0, 1);
        kit::help_push( 0x10 );
        kit::help_push(k, 22);
        ask_yes_no(prompt, 'Y', category + 1);
        choose_file("[ BBS Configuration File ]", buffer, cfg_path, "CFG", 110);
        check_packet_selected(env, state.dest_packet, 21, "No Destination QWK file, sorry.");
        my_help_push(902);
    )";
    std::set<int> found;
    for (const auto& use : scan_source(src, "snippet"))
        found.insert(use.category);
    EXPECT_EQ(found, (std::set<int>{1, 16, 21, 22, 110, 111, 112}));
}

// The categories the programs use, whether or not their code is written
// yet (tables of items are out of the scanner's reach).
const std::set<int> weldpack_categories = {1,  2,  3,  4,  5,  6,  10, 11,
                                           12, 13, 14, 20, 21, 22, 23, 90};
const std::set<int> weldtune_categories = {
    1,   2,   3,   4,   5,   6,   7,   10,  11,  12,  13,  15,  16,  17,  18,  20,  21,  22,  23,
    24,  25,  26,  27,  30,  31,  32,  40,  41,  42,  43,  90,  91,  92,  93,  94,  95,  100, 101,
    102, 103, 104, 105, 106, 107, 110, 111, 112, 113, 114, 115, 250, 251, 252, 253, 254, 255};

// A loaded help file, with its name kept for the failure messages.
struct HelpFile {
    std::string name;
    std::map<int, std::vector<std::string>> sections;
};

// read_sections makes and drops a kit for each load, so two files can be held side by side without
// one replacing the other's definitions.
HelpFile load_help(const std::string& name) {
    const std::string path = source_dir() + "/help/" + name;
    EXPECT_TRUE(fs::exists(path)) << path;
    return {name, read_sections(path)};
}

TEST(HelpTexts, EveryCategoryInUseHasItsSection) {
    HelpFile weldpack = load_help("WELDPACK.HLP");
    HelpFile weldtune = load_help("WELDTUNE.HLP");

    // Lists rather than sets, so a category missing from a file is reported once for each place
    // that uses it.
    std::vector<std::pair<int, std::string>> wanted_pack, wanted_tune;
    for (int c : weldpack_categories)
        wanted_pack.push_back({c, "the programs' own list"});
    for (int c : weldtune_categories)
        wanted_tune.push_back({c, "the programs' own list"});

    // merge/ is the merge program, config/ the configuration program; the
    // shared folders serve both.
    const std::pair<const char*, int> folders[] = {
        {"merge", 1}, {"config", 2}, {"services", 3}, {"formats", 3}, {"engine", 1}};
    int scanned = 0;
    // `programs` is a set of bits, 1 for the merge program and 2 for the configuration program. A
    // category found under services, with 3, is therefore wanted in both files.
    for (const auto& [folder, programs] : folders) {
        const fs::path root = fs::path(source_dir()) / folder;
        if (!fs::is_directory(root))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            ++scanned;
            const auto rel = fs::relative(entry.path(), source_dir()).string();
            for (const auto& use : scan_source(read_text(entry.path().string()), rel)) {
                if (programs & 1)
                    wanted_pack.push_back({use.category, use.where});
                if (programs & 2)
                    wanted_tune.push_back({use.category, use.where});
            }
        }
    }
    // Folders that do not exist are skipped above, so without this count a wrong source directory
    // would leave just the two fixed lists to check.
    EXPECT_GT(scanned, 0) << "no sources found under " << source_dir();

    for (const auto& [category, where] : wanted_pack)
        EXPECT_TRUE(weldpack.sections.count(category))
            << "help category " << category << " (" << where << ") has no section in "
            << weldpack.name;
    for (const auto& [category, where] : wanted_tune)
        EXPECT_TRUE(weldtune.sections.count(category))
            << "help category " << category << " (" << where << ") has no section in "
            << weldtune.name;
}

TEST(HelpTexts, SectionsFitTheHelpWindowAndAreUnique) {
    for (const char* name : {"WELDPACK.HLP", "WELDTUNE.HLP"}) {
        const std::string path = source_dir() + "/help/" + name;
        std::vector<int> categories = section_lines(read_text(path));
        // adjacent_find sees only neighbours, so repeats have to be sorted together first.
        std::sort(categories.begin(), categories.end());
        auto twice = std::adjacent_find(categories.begin(), categories.end());
        // The message, and with it `*twice`, is evaluated only when the check fails, so the end
        // iterator is not dereferenced when there is no repeat.
        EXPECT_TRUE(twice == categories.end()) << name << ": category " << *twice << " twice";
        const auto sections = read_sections(path);
        for (const auto& [category, lines] : sections) {
            bool has_text = false;
            for (const auto& line : lines) {
                // One line with something other than blanks is enough; empty lines between
                // paragraphs are allowed.
                has_text = has_text || line.find_first_not_of(' ') != std::string::npos;
                EXPECT_LE(line.size(), help_width) << name << " @" << category << ": " << line;
                // Paths on this system are written with "/".
                EXPECT_EQ(line.find('\\'), std::string::npos)
                    << name << " @" << category << ": " << line;
            }
            EXPECT_TRUE(has_text) << name << " @" << category << " is empty";
        }
    }
}

// The help of "Is this correct?" tells what ends a running merge, and that
// the destination packet survives it whole: Ctrl-C does, at any moment.
TEST(HelpTexts, TheMergeQuestionTellsHowARunningMergeEnds) {
    const HelpFile weldpack = load_help("WELDPACK.HLP");
    ASSERT_TRUE(weldpack.sections.count(23));
    std::string text;
    for (const auto& line : weldpack.sections.at(23))
        text += line + " ";
    EXPECT_NE(text.find("Ctrl-C ends the"), std::string::npos) << text;
    EXPECT_NE(text.find("merged one, whole"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot be"), std::string::npos) << text;
}

}  // namespace
