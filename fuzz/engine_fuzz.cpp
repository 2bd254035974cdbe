// The merge engine on an unpacked packet of any bytes: MESSAGES.DAT,
// PERSONAL.NDX, 001.NDX, 001.KRD, PERSONAL.KRD and CONTROL.DAT (parts of the
// input, in this order; a missing CONTROL.DAT gets a sound one). The packet
// is merged into itself with the duplicate test on, the configuration
// keeping three messages of conferences 0 to 9.
#include <filesystem>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/merge_engine.h"
#include "formats/bbs_config.h"
#include "fuzz/fuzz_support.h"
#include "services/startup.h"

namespace {

const char* const kFiles[] = {"MESSAGES.DAT", "PERSONAL.NDX", "001.NDX",
                              "001.KRD",      "PERSONAL.KRD", "CONTROL.DAT"};

const char kControl[] =
    "Demo BBS\r\nTown\r\n555-1212\r\nSysop\r\n00000,DEMO\r\n01-31-2026,12:00:00\r\n"
    "JANE DOE\r\n\r\n0\r\n0\r\n1\r\n0\r\nMain\r\n1\r\nOne\r\n";

void run(const std::vector<std::string>& parts) {
    const std::string& root = weldfuzz::fresh_scratch();
    std::string packets[2] = {root + "OLD/", root + "NEW/"};
    for (const std::string& dir : packets) {
        std::filesystem::create_directory(dir);
        for (std::size_t i = 0; i < std::size(kFiles); ++i) {
            if (i < parts.size())
                weldfuzz::write_file(dir + kFiles[i], parts[i]);
        }
        if (parts.size() < std::size(kFiles))
            weldfuzz::write_file(dir + "CONTROL.DAT", kControl);
    }
    std::filesystem::create_directory(root + "WORK");

    weld::BbsConfig config = weld::new_bbs_config("DEMO");
    weld::fit_to_conferences(config, 9);
    for (auto& c : config.conferences)
        c = {3, 30};
    weld::NamesList names;
    dos::PosixEnv env;
    weld::MergeEngine engine(env, weld::silent_progress(), config, names,
                             {root + "WORK", weld::day_number("01-31-26", 0), true});
    for (const std::string& dir : packets) {
        // A failure ends the run, as it ends the program's.
        if (!engine.read_bbs_id(dir).ok())
            return;
        engine.set_has_krd(engine.has_krd() || weld::MergeEngine::any_krd(env, dir));
        if (!engine.scan_personal(dir, dir + "MESSAGES.DAT").ok() ||
            !engine.unpack_messages(dir + "MESSAGES.DAT", dir).ok())
            return;
        if (dir == packets[0]) {
            for (const char* pattern : {"*.NDX", "MESSAGES.DAT"})
                for (const std::string& n : env.find_names(dir + pattern))
                    env.delete_file(dir + n);
        }
    }
    for (const std::string& n : env.find_names(packets[0] + "*.KRD"))
        env.delete_file(packets[0] + n);
    weld::PackResult result;
    (void)engine.pack_messages(packets[0], packets[0] + "MESSAGES.DAT", result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(weldfuzz::split_parts(data, size));
    return 0;
}
