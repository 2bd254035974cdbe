// The Env is the only way to the system: no code outside dos/ names a
// system call of dos as a free function, nor reaches into the PosixEnv's own
// listing cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes a path relative to the root and looks at each component, so anything beneath build-debug/
// or .git/ counts. The rfind at position 0 is a prefix test.
bool is_build_tree(const fs::path& p) {
    for (const auto& part : p)
        if (part.string().rfind("build", 0) == 0 || part.string().front() == '.')
            return true;
    return false;
}

TEST(Layering, NothingOutsideDosCallsTheSystemButThroughTheEnv) {
    // The closing word boundary lets dos::find match but not a longer name such as
    // dos::find_entry. The parenthesis is optional, so taking a function's address is caught as
    // well as calling it.
    const std::regex free_call(
        R"(dos::(open_file|create_file|open_exact|create_exact|open_in_place|read_file|)"
        R"(write_file|seek_file|truncate_file|close_file|sync_handle|delete_file|rename_file|)"
        R"(file_size|is_regular_file|is_directory|exists|is_writable|same_file|file_stamp|)"
        R"(copy_file_times|resolve_case|creation_path|sync_file|sync_directory|replace_file|)"
        R"(write_replacing|file_mode|set_file_mode|remove_replacing_leftovers|hidden_files|)"
        R"(is_symlink|remove_odd_entries|find|any_file|find_names|find_all|file_names|)"
        R"(find_first_file|Finder|make_directory|remove_directory|current_directory|)"
        R"(change_directory|get_env|ticks|wait_ticks|today_mm_dd_yy|run_child|child_error|)"
        R"(find_program|note_created|note_removed|forget_listings?|directory_reads)\b\s*\(?)");
    // Joined from two pieces because this file is scanned too and would otherwise contain the very
    // text it searches for.
    const std::string listings = std::string("dos/") + "listings.h";
    const fs::path root = WELD_SOURCE_DIR;
    int files = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), root);
        if (it->is_directory() && (is_build_tree(rel) || rel == "dos")) {
            // Without this, continue would pass over the directory entry but still descend into
            // it. The comparison is with the whole relative path, so tests/dos is scanned.
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c"))
            continue;
        ++files;
        const std::string text = read_all(it->path());
        std::smatch m;
        EXPECT_FALSE(std::regex_search(text, m, free_call)) << rel.string() << " names " << m.str();
        EXPECT_EQ(text.find(listings), std::string::npos) << rel.string();
    }
    // Keeps a wrong source root from passing the test with hardly a file looked at.
    EXPECT_GT(files, 100);
}

}  // namespace
