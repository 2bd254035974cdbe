// A BBS configuration (.CFG) of any bytes, with a names file beside it (the
// input's second part, when there is one): read as the merge program loads
// it, and decoded, converted and fitted as the configuration program does.
#include "dos/env.h"
#include "formats/bbs_config.h"
#include "formats/names_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = weldfuzz::split_parts(data, size);
    std::vector<std::uint8_t> bytes(parts[0].begin(), parts[0].end());
    const std::string& dir = weldfuzz::fresh_scratch();
    weldfuzz::write_file(dir + "DEMO.CFG", parts[0]);
    if (parts.size() > 1)
        weldfuzz::write_file(dir + "DEMO.NMS", parts[1]);
    weld::config_version(bytes.data(), bytes.size());
    weld::BbsConfig decoded = weld::decode_bbs_config(bytes);
    weld::encode_bbs_config(decoded);
    decoded.entry(int(decoded.conference_count) - 1);
    decoded.bbs_id();
    weld::BbsConfig converted = weld::convert_old_config(bytes, "DEMO");
    weld::fit_to_conferences(converted, 20);
    weld::encode_bbs_config(converted);

    weld::BbsConfig loaded;
    weld::NamesList names;
    dos::PosixEnv env;
    (void)weld::load_bbs_config(env, dir + "DEMO.CFG", loaded, names);
    weld::names_accept(names, 1, "JANE DOE", "SYSOP");
    return 0;
}
