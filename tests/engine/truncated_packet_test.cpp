// A real packet cut short anywhere still unpacks and packs into a sound
// packet: no read past the end (the sanitizer build watches), every message
// whose header arrived is kept, every index record names its header.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "dos/env.h"
#include "engine/merge_engine.h"
#include "tests/engine/status_expect.h"
#include "tests/support/qwk_reader.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"

using testsupport::Bytes;
using testsupport::TempDir;
using namespace weld;

namespace {

// Header offsets of the complete file, walked by block counts.
std::vector<std::uint64_t> header_offsets(const Bytes& dat) {
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t off = 128; off + 128 <= dat.size();) {
        offsets.push_back(off);
        off += std::uint64_t(block_count(&dat[off])) * 128;
    }
    return offsets;
}

TEST(TruncatedPacket, EveryCutUnpacksIntoASoundPacket) {
    WELD_REQUIRE_CORPUS();
    TempDir t;
    auto copy = testsupport::copy_from_corpus("hispamsx/HISPAMSX.qwk", t.path());
    ASSERT_EQ(testsupport::run_command("unzip -qq -o '" + *copy + "' -d '" + t.file("full") + "'"),
              0);
    const Bytes full = testsupport::read_bytes(t.file("full/MESSAGES.DAT"));
    const std::string control = testsupport::read_text(t.file("full/CONTROL.DAT"));
    const auto headers = header_offsets(full);
    ASSERT_EQ(headers.size(), 2037u);

    // Cuts at, just after and inside message boundaries, spread over the file,
    // and inside the packet's own header block.
    std::vector<std::size_t> cuts = {0, 1, 64, 127, 128, 129, 255};
    for (std::size_t i = 0; i < headers.size(); i += 300) {
        std::size_t h = std::size_t(headers[i]);
        for (std::size_t d : {std::size_t(0), std::size_t(1), std::size_t(127), std::size_t(128),
                              std::size_t(200), std::size_t(128 * 3 + 7)})
            cuts.push_back(h + d);
    }
    cuts.push_back(full.size() - 1);

    BbsConfig config = new_bbs_config("HISPAMSX");
    fit_to_conferences(config, 4017);
    for (auto& e : config.conferences)
        e = {65535, 65535};
    NamesList names;
    for (std::size_t cut : cuts) {
        if (cut > full.size())
            continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::string dir = t.file("cut" + std::to_string(cut));
        std::string work = dir + "/WORK";
        std::filesystem::create_directories(work);
        testsupport::write_text(dir + "/CONTROL.DAT", control);
        testsupport::write_bytes(dir + "/MESSAGES.DAT",
                                 Bytes(full.begin(), full.begin() + long(cut)));
        MergeEngine engine(testsupport::system_env(), weld::silent_progress(), config, names,
                           {work, 20000, true});
        EXPECT_OK(engine.read_bbs_id(dir));
        ASSERT_EQ(engine.packet_bbs_id(), "HISPAMSX");
        EXPECT_OK(engine.scan_personal(dir, dir + "/MESSAGES.DAT"));
        EXPECT_OK(engine.unpack_messages(dir + "/MESSAGES.DAT", dir));
        testsupport::system_env().delete_file(dir + "/MESSAGES.DAT");
        PackResult r;
        EXPECT_OK(engine.pack_messages(dir, dir + "/MESSAGES.DAT", r));

        // Every message whose whole header block arrived is kept.
        std::size_t arrived = 0;
        for (auto h : headers)
            arrived += h + 128 <= cut;
        EXPECT_EQ(r.messages.size(), arrived);
        testsupport::QwkPacket out = testsupport::read_qwk_dir(dir);
        EXPECT_EQ(out.messages.size(), arrived);
        auto problems = out.index_problems();
        EXPECT_TRUE(problems.empty()) << problems.front();
    }
}

}  // namespace
