// Directories (made, removed, current) and the environment.
#pragma once

#include <optional>
#include <string>

namespace dos {

bool make_directory(const std::string& path, int mode = 0777);
bool remove_directory(const std::string& path);  // empty directories only
std::string current_directory();                 // absolute, no trailing '/' except root
bool change_directory(const std::string& path);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> get_env(const std::string& name);

}  // namespace dos
