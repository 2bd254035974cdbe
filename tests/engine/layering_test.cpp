// engine/ and formats/ stay below the programs: they end no program and draw
// nothing (their failures are values the programs decide about), and their
// libraries link neither the kit nor ncursesw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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

// The folders checked: the engine and the program's own files.
const char* const kFolders[] = {"engine", "formats"};

TEST(Layering, EngineAndFormatsEndNoProgramAndDrawNothing) {
    const char* const forbidden[] = {"exit(",  "fatal_error",        "fatal_file_error",
                                     "abort(", "services/windows.h", "\"kit/"};
    for (const char* folder : kFolders) {
        fs::path root = fs::path(WELD_SOURCE_DIR) / folder;
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            ++files;
            std::string text = read_file(entry.path());
            for (const char* word : forbidden)
                EXPECT_EQ(text.find(word), std::string::npos)
                    << entry.path().string() << " holds " << word;
        }
        EXPECT_GT(files, 0) << root;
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
