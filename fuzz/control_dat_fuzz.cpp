// CONTROL.DAT of any bytes (with the input's second part as 001.NDX, when
// there is one): the BBS ID as the merge reads it, and the header, the
// conference list, its index counts, texts and sort as the configuration
// program reads them.
#include <filesystem>

#include "config/conference_list.h"
#include "dos/env.h"
#include "engine/merge_engine.h"
#include "formats/bbs_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = weldfuzz::split_parts(data, size);
    const std::string& dir = weldfuzz::fresh_scratch();
    weldfuzz::write_file(dir + "CONTROL.DAT", parts[0]);
    if (parts.size() > 1)
        weldfuzz::write_file(dir + "001.NDX", parts[1]);
    std::filesystem::create_directory(dir + "WORK");
    dos::PosixEnv env;
    weld::ControlDat control;
    if (control.open(env, dir)) {
        weld::PacketFacts facts = control.read_header();
        weld::ConferenceList list = control.read_conferences(facts.declared_conferences);
        weld::mark_indexed_conferences(env, dir, list);
        weld::format_conference_texts(list);
        weld::sort_conference_list(list);
    }
    weld::BbsConfig config = weld::new_bbs_config("DEMO");
    weld::NamesList names;
    weld::MergeEngine engine(env, weld::silent_progress(), config, names, {dir + "WORK", 0, false});
    (void)engine.read_bbs_id(dir);
    return 0;
}
