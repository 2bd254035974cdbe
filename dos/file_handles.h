// How a file on a handle is opened and moved in (the calls are the Env's).
#pragma once

namespace dos {

// `append`: every write goes to the end of the file as it is then, after
// whatever another process wrote meanwhile (a log two runs share). Only a
// regular file (a symbolic link to one included) is opened so: a FIFO or a
// device is refused at once with EINVAL (ENXIO: a FIFO nobody reads), never
// waited on.
enum class Access { read, write, read_write, append };
enum class Seek { set, current, end };

}  // namespace dos
