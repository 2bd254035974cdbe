// Choosing a file: the kit's file picker over a directory, or a typed path
// that the user confirms.
#pragma once

#include <string>

namespace kit {
class Kit;
}

namespace weld {

// Lets the user choose a file. An empty `buffer` is first filled with the
// directory, `bbs_id` and "." + extension. While the buffer ends in
// "/" the file picker lists its files matching "*." + extension; otherwise
// the user is asked whether to use the path, and may type another. Returns 1
// with the chosen path in `buffer`, 0 when the user cancelled.
int choose_file(kit::Kit& k, const std::string& title, std::string& buffer,
                const std::string& directory, const std::string& extension, int help_category,
                const std::string& bbs_id = {});

}  // namespace weld
