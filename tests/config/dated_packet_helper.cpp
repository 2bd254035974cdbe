/*
 * Builds generated packets that carry the current local date and packs them into archives, so that
 * tests can feed the programs packets whose messages are not too old to be kept.
 */
#include "tests/config/dated_packet_helper.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/support.h"

namespace configtest {

std::string local_today() {
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
    return text;
}

weld::packetgen::Packet dated_packet(const std::string& bbs_id, int conferences, unsigned seed,
                                     long first_number, int messages) {
    weld::packetgen::Options o;
    o.bbs_id = bbs_id;
    o.conferences = conferences;
    o.messages = messages;
    o.seed = seed;
    o.first_number = first_number;
    o.date = local_today();
    return weld::packetgen::generate(o);
}

void zip_packet(const weld::packetgen::Packet& p, const std::string& scratch,
                const std::string& target) {
    // The files must be in scratch before weldzip runs, since it collects them from there.
    weld::packetgen::write_packet(p, scratch);
    using testsupport::shell_quote;
    // Quoting hands the *.* pattern to weldzip unexpanded. A failed ASSERT leaves only this
    // function, so the caller runs on.
    ASSERT_EQ(testsupport::run_command(shell_quote(testsupport::bin_dir() + "/weldzip") + " -a " +
                                       shell_quote(target) + " " + shell_quote(scratch + "/*.*")),
              0)
        << "weldzip " << target;
}

}  // namespace configtest
