// engine/ and formats/ stay below the programs: it ends no program and draws nothing;
// its failures are values the programs decide about.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(Layering, EngineEndsNoProgramAndDrawsNothing) {
    const char* const forbidden[] = {"exit(",  "fatal_error",        "fatal_file_error",
                                     "abort(", "services/windows.h", "services/kit/"};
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

}  // namespace
