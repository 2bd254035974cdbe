// The libraries stay below the programs: none ends the process (their
// failures are values the programs decide about); engine/ and formats/ also
// draw nothing, and their libraries link neither the kit nor ncursesw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text without its line comments (which may well speak of exit()).
std::string without_comments(const std::string& text) {
    static const std::regex comment(R"(//[^\n]*)");
    return std::regex_replace(text, comment, "");
}

// The libraries below the programs end no process: a failure is a value
// handed up, and only merge/ and config/ decide how the program ends.
TEST(Layering, NoLibraryBelowTheProgramsEndsTheProcess) {
    const std::regex ending(R"(\b(std::)?(exit|_Exit|quick_exit|abort)\s*\()"
                            R"(|\bfatal_(error|file_error|dir_error)\s*\()");
    const fs::path root = WELD_SOURCE_DIR;
    for (const char* folder : {"dos", "kit", "swap", "services", "engine", "formats", "tools"}) {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            ++files;
            const std::string rel = fs::relative(entry.path(), root).string();
            const std::string text = without_comments(read_file(entry.path()));
            for (std::sregex_iterator m(text.begin(), text.end(), ending), end; m != end; ++m) {
                std::string call = m->str();
                call.erase(std::remove_if(call.begin(), call.end(), ::isspace), call.end());
                ADD_FAILURE() << rel << " calls " << call;
            }
        }
        EXPECT_GT(files, 0) << folder;
    }
}

// The engine and the program's own files draw nothing either.
TEST(Layering, EngineAndFormatsDrawNothing) {
    for (const char* folder : {"engine", "formats"}) {
        fs::path root = fs::path(WELD_SOURCE_DIR) / folder;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::string text = read_file(entry.path());
            for (const char* word : {"services/windows.h", "\"kit/"})
                EXPECT_EQ(text.find(word), std::string::npos)
                    << entry.path().string() << " holds " << word;
        }
    }
}

// The libraries each links, all the way down, as CMake resolved them when the
// build was configured.
TEST(Layering, EngineAndFormatsLinkNeitherTheKitNorNcurses) {
    for (const char* library : {"weld_engine", "weld_formats"}) {
        fs::path closure = fs::path(WELD_LINK_CLOSURE_DIR) / (std::string(library) + ".txt");
        ASSERT_TRUE(fs::exists(closure)) << closure;
        std::istringstream lines(read_file(closure));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                names.push_back(line);
        EXPECT_NE(std::find(names.begin(), names.end(), "weld_dos"), names.end()) << library;
        for (const std::string& name : names) {
            std::string n = name;
            for (char& ch : n)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(n.find("ncurses"), std::string::npos) << library << " links " << name;
            EXPECT_TRUE(n != "weld_kit" && n != "weld_services") << library << " links " << name;
        }
    }
}

}  // namespace
