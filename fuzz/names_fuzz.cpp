// A names file (.NMS) of any bytes: parsed as the merge reads it, and asked
// about messages of several conferences and names.
#include "formats/names_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    weld::NamesList list = weld::parse_names_file(text);
    const char* const who[] = {"JANE DOE", "jane doe                 ", "", "SYSOP",
                               "A NAME THAT IS LONGER THAN TWENTY-FIVE"};
    for (int conference : {-1, 0, 1, 7, 999, 65535})
        for (const char* to : who)
            weld::names_accept(list, conference, to, who[0]);
    for (const auto& e : list.entries)
        weld::names_accept(list, e.conferences[0], e.name, e.name);
    return 0;
}
