// How a file on a handle is opened and moved in (the calls are the Env's).
#pragma once

namespace dos {

enum class Access { read, write, read_write };
enum class Seek { set, current, end };

}  // namespace dos
