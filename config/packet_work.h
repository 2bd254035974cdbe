// The work directory while one packet is configured: made when missing,
// locked against a merge working there, the packet's CONTROL.DAT and index
// files unpacked into it, and emptied and removed afterwards. The Message
// Packets screen and `weldtune --configure` both use it.
#pragma once

#include <string>

#include "dos/env.h"
#include "kit/kit.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

class PacketWork {
  public:
    enum class Refusal { none, directory, locked };

    explicit PacketWork(dos::Env& env) : env_(env) {}
    PacketWork(const PacketWork&) = delete;
    PacketWork& operator=(const PacketWork&) = delete;
    ~PacketWork() { clear(); }

    // Makes `work` (ending in "/") when it is missing and takes its lock.
    // What stood in the way is in `why`: the directory's path, or who holds
    // the lock.
    Refusal open(const std::string& work, std::string& why);
    // The configured de-archiver on `packet` for CONTROL.DAT and then the
    // index files, their output in ARCHIVER.OUT of the work directory.
    // Empty when CONTROL.DAT is there, else why it is not. The kit is the
    // one the de-archiver's run keeps; a run that must end the program ends
    // it on `screen`.
    std::string unpack(kit::Kit& k, ProgramScreen& screen, const ServiceSettings& settings,
                       const std::string& packet);
    // The file of the de-archiver's output (in the work directory).
    std::string output() const { return work_ + "ARCHIVER.OUT"; }
    // Empties and removes the work directory and lets its lock go.
    void clear();

  private:
    dos::Env& env_;
    std::string work_;
    dos::HeldLock lock_;
};

}  // namespace weld
