#include "tools/archive_names.h"

#include <cstddef>
#include <vector>

namespace weld {

namespace {

std::vector<std::string> split_components(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string check_entry_name(const std::string& name, std::string& bare) {
    bare.clear();
    if (name.empty())
        return "empty name";
    if (name[0] == '/' || name[0] == '\\')
        return "absolute name";
    if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':')
        return "name with a drive";
    auto parts = split_components(name);
    for (const auto& p : parts) {
        if (p == "..")
            return "name leading out of the directory (\"..\")";
    }
    const std::string& last = parts.back();
    if (last.empty() || last == ".")
        return "no file name";
    bare = last;
    return {};
}

bool looks_like_arj(const unsigned char* data, std::size_t size) {
    if (size < 4 || data[0] != 0x60 || data[1] != 0xEA)
        return false;
    unsigned header_size = unsigned(data[2]) | unsigned(data[3]) << 8;
    return header_size > 0 && header_size <= 2600;
}

}  // namespace weld
