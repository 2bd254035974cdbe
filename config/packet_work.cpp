#include "config/packet_work.h"

#include "config/ending.h"
#include "dos/names.h"
#include "services/files.h"
#include "services/programs.h"
#include "services/run_locks.h"
#include "services/settings.h"

namespace weld {

PacketWork::Refusal PacketWork::open(const std::string& work, std::string& why) {
    clear();
    const std::string bare = dos::without_slash(work);
    if (!env_.is_directory(bare) && !env_.make_directory(bare)) {
        why = bare;
        return Refusal::directory;
    }
    // A merge working in it keeps this off: nothing of its is emptied.
    lock_ = take_lock(env_, lock_inside(bare), bare, "weldtune", why);
    if (!lock_.held())
        return Refusal::locked;
    work_ = work;
    return Refusal::none;
}

std::string PacketWork::unpack(kit::Kit& k, ProgramScreen& screen, const ServiceSettings& settings,
                               const std::string& packet) {
    // The de-archiver's output goes to a file of the work directory, not
    // over the screen.
    ChildResult result = run_dearchiver(k, env_, settings, work_, packet, "CONTROL.DAT", output());
    if (result.ending)
        end_weldtune(screen, *result.ending);
    const bool unpacked = env_.exists(work_ + "CONTROL.DAT");
    if (result.code == 0 || unpacked) {
        if (ChildResult indexes =
                run_dearchiver(k, env_, settings, work_, packet, "*.NDX", output());
            indexes.ending)
            end_weldtune(screen, *indexes.ending);
    }
    if (result.code == 0 || unpacked)
        return "";
    // Told with the reason, rather than as a missing CONTROL.DAT.
    if (!result.failure.empty())
        return result.failure;
    return "Unable to unpack " + packet + " (de-archiver result " + std::to_string(result.code) +
           ")";
}

void PacketWork::clear() {
    if (work_.empty())
        return;
    (void)delete_matching(env_, work_, "*.*");  // what stays is emptied with the next packet
    lock_.release();                            // its file is the last in it
    (void)env_.remove_directory(dos::without_slash(work_));  // made again by the next packet
    work_.clear();
}

}  // namespace weld
