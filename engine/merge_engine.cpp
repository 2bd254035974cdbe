/*
 * Joins the parts of a merge run, which share the setup, the personal index and the run's state.
 * Each packet passes through the ID check and the personal scan before unpacking; packing comes
 * once, after the last packet. A failed step returns its Status at once, leaving later steps
 * undone.
 */
#include "engine/merge_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/names.h"
#include "engine/control_dat.h"

namespace weld {

MergeEngine::MergeEngine(dos::Env& env, Progress& progress, BbsConfig& config,
                         const NamesList& names, MergeSetup setup)
    : env_(env),
      setup_(std::move(setup)),
      unpacker_({env, progress, setup_, personal_, run_}, config, names),
      packer_({env, progress, setup_, personal_, run_}, config) {
    setup_.work_dir = dos::with_slash(setup_.work_dir);
    // One bit per conference, with a byte to spare at multiples of 8: 16 conferences get 3 bytes.
    // Packing passes over conferences whose bit is still clear.
    config.conference_bits.assign(config.conference_count / 8 + 1, 0);
}

bool MergeEngine::any_krd(dos::Env& env, const std::string& dir, int* error) {
    return env.any_file(dos::with_slash(dir) + "*.KRD", error);
}

Status MergeEngine::read_bbs_id(const std::string& packet_dir) {
    ControlDatFile control;
    if (Status opened = control.open(env_, packet_dir); !opened.ok())
        return opened;
    // The fifth line, or the last of a shorter file.
    std::string last;
    for (int i = 0; i < 5; ++i) {
        auto line = control.next_piece(198);
        if (!line)
            break;
        // Kept on every pass, so a three-line file yields its third line and an empty one an empty
        // string.
        last = *line;
    }
    packet_bbs_id_ = bbs_id_of_line(last);
    return {};
}

Status MergeEngine::scan_personal(const std::string& packet_dir, const std::string& messages_path) {
    if (Status written = personal_.write_held(); !written.ok())
        return written;
    int error = 0;
    // Describes only the packet scanned last.
    has_rd_ = env_.any_file(dos::with_slash(packet_dir) + "*.RD", &error);
    if (error != 0)
        return listing_failure(packet_dir, error);
    return personal_.scan(packet_dir, messages_path, has_rd_);
}

Status MergeEngine::pack_messages(const std::string& dest_dir, const std::string& dest_messages,
                                  PackResult& result) {
    // Set before anything can fail, so the run counts come from the packer even after an early
    // return.
    packing_begun_ = true;
    result.messages.clear();
    result.messages_digest.reset();
    if (Status written = personal_.write_held(); !written.ok())
        return written;
    if (Status closed = unpacker_.finish(); !closed.ok())
        return closed;
    return packer_.pack_messages(dest_dir, dest_messages, result);
}

}  // namespace weld
