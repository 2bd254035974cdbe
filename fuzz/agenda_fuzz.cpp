// An agenda file of any bytes: read line by line as the merge reads it, each
// line taken apart and its argument turned into a path.
#include "fuzz/fuzz_support.h"
#include "merge/agenda.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    weld::AgendaReader reader;
    reader.assign(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (reader.next(line)) {
        weld::AgendaLine parsed = weld::parse_agenda_line(line);
        if (parsed.has_argument)
            weld::agenda_path(parsed.argument, "/packets/");
        reader.at_end();
    }
    return 0;
}
