// HEADERS.DAT (and VOTING.DAT) of any bytes: parsed, each message of a
// generated packet's MESSAGES.DAT looked up in it, and rebuilt for a merge
// that keeps every other message of two packets carrying the file, in
// reverse order, and one message no section names.
#include "engine/extended_headers.h"
#include "engine/packetgen/packetgen.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<std::uint32_t> generated_offsets() {
    weld::packetgen::Options o;
    o.conferences = 3;
    o.messages = 12;
    o.max_lines = 4;
    std::vector<std::uint64_t> offsets;
    weld::packetgen::messages_dat(weld::packetgen::generate(o), &offsets);
    return {offsets.begin(), offsets.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::uint32_t> offsets = generated_offsets();
    weld::ExtendedFile file =
        weld::parse_extended_file(std::vector<std::uint8_t>(data, data + size));
    for (std::size_t i = 0; i < file.sections.size(); ++i)
        file.is_duplicate(i);
    std::vector<weld::MessageOrigin> placements;
    std::uint32_t next = 128;
    for (std::size_t i = offsets.size(); i-- > 0;) {
        file.section_for(offsets[i]);
        if (i % 2 == 0)
            continue;
        for (int origin = 0; origin < 2; ++origin) {
            placements.push_back({origin, offsets[i], next});
            next += 256;
        }
    }
    placements.push_back({0, 0xFFFFFF80u, next});
    std::vector<std::optional<weld::ExtendedFile>> packets = {file, file, std::nullopt};
    weld::rebuild_extended_file(packets, placements);
    return 0;
}
