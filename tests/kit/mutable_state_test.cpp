// The product libraries keep no mutable object at namespace or function
// scope but those ARCHITECTURE.md lists with its reason: `nm` over each
// static library lists the data objects in writable sections (.bss, .data,
// and their kin, read-only-after-relocation data aside) and the guard
// variables of function-local statics; each must be listed there, and each
// listed must be in one of them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"

using testsupport::run_command;
using testsupport::shell_quote;

namespace {

std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, at);)
        parts.push_back(part);
    return parts;
}

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// A name as the list writes it: every parameter list emptied ("f()::x"),
// ABI tags and the guard variable's prefix left out.
std::string listed_form(std::string name) {
    const std::string guard = "guard variable for ";
    if (name.rfind(guard, 0) == 0)
        name.erase(0, guard.size());
    for (std::size_t tag; (tag = name.find("[abi:")) != std::string::npos;)
        name.erase(tag, name.find(']', tag) - tag + 1);
    const std::string anonymous = "(anonymous namespace)";
    for (std::size_t at; (at = name.find(anonymous)) != std::string::npos;)
        name.replace(at, anonymous.size(), "\x01");
    std::string out;
    int depth = 0;
    for (char c : name) {
        if (c == '(' && depth++ == 0)
            out += '(';
        else if (c == ')' && --depth == 0)
            out += ')';
        else if (depth == 0)
            out += c;
    }
    for (std::size_t at; (at = out.find('\x01')) != std::string::npos;)
        out.replace(at, 1, anonymous);
    return out;
}

// What the compiler's own instrumentation adds is not the program's state.
bool instrumentation(const std::string& name) {
    for (const char* prefix : {"__asan", "__odr_asan", "__sancov", "__ubsan", "__gcov", "_GLOBAL__",
                               ".L", "typeinfo", "vtable"}) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// The writable data objects of a static library, as the list writes them.
std::set<std::string> mutable_objects(const std::string& library) {
    std::string listing;
    EXPECT_EQ(run_command("nm -C --format=sysv " + shell_quote(library) + " 2>/dev/null", &listing),
              0)
        << library;
    std::set<std::string> names;
    for (const std::string& line : split(listing, '\n')) {
        std::vector<std::string> fields = split(line, '|');
        if (fields.size() < 7)
            continue;
        const std::string kind = trimmed(fields[2]);
        const std::string section = trimmed(fields[6]);
        if (kind != "b" && kind != "B" && kind != "d" && kind != "D")
            continue;
        if (section.find("rel.ro") != std::string::npos || section.find("rodata") == 0)
            continue;
        const std::string name = trimmed(fields[0]);
        if (!instrumentation(name))
            names.insert(listed_form(name));
    }
    return names;
}

// The names ARCHITECTURE.md lists under "What stays global", one "- `name`"
// a line.
std::set<std::string> allowed_objects() {
    std::ifstream in(std::string(WELD_SOURCE_DIR) + "/ARCHITECTURE.md");
    EXPECT_TRUE(in) << "ARCHITECTURE.md not found";
    std::set<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0)
            inside = line == "## What stays global";
        else if (inside && line.rfind("- `", 0) == 0)
            names.insert(line.substr(3, line.find('`', 3) - 3));
    }
    return names;
}

TEST(MutableState, OnlyTheListedObjectsStayGlobal) {
    if (run_command("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm not found: the libraries' mutable objects not checked";
    const std::set<std::string> allowed = allowed_objects();
    ASSERT_FALSE(allowed.empty()) << "ARCHITECTURE.md lists nothing under \"What stays global\"";
    std::set<std::string> seen;
    for (const std::string& library : split(WELD_PRODUCT_LIBRARIES, ':')) {
        for (const std::string& name : mutable_objects(library)) {
            seen.insert(name);
            EXPECT_TRUE(allowed.count(name))
                << name << " (" << library << ") is mutable and not listed in ARCHITECTURE.md";
        }
    }
    // The check sees what it checks: the signal-restoring state is there.
    EXPECT_TRUE(seen.count("kit::detail::signal_restore"));
    // And the list says what is there: an entry whose object went is stale.
    for (const std::string& name : allowed)
        EXPECT_TRUE(seen.count(name))
            << name << " is listed in ARCHITECTURE.md but is in none of the libraries";
}

}  // namespace
