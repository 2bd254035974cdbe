/*
 * Carries out the two set-ups that run without screens. One builds a default control record, makes
 * its directories and stores it; the other reads that control file, unpacks a packet into the work
 * directory, and derives a BBS configuration from its CONTROL.DAT. Both work as a chain of checks
 * that leaves through refuse() at the first failure, with the write of the main file near the end,
 * so an early refusal leaves an existing control or configuration file as it was.
 */
#include "config/unattended.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/bbs_names.h"
#include "config/bbs_setup.h"
#include "config/conference_list.h"
#include "config/directories.h"
#include "config/packet_work.h"
#include "dos/dos.h"
#include "dos/names.h"
#include "formats/bbs_config.h"
#include "formats/control_record.h"
#include "kit/kit.h"
#include "services/control_file.h"
#include "services/programs.h"
#include "services/run_locks.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"

namespace weld {

namespace {

// Returns the exit code so that a caller can report and leave in one statement.
int refuse(const std::string& why) {
    std::fprintf(stderr, "weldtune: %s\n", why.c_str());
    return 1;
}

// A message of the shared code without the blank lines it starts or ends
// with on a screen.
std::string one_line(std::string text) {
    while (!text.empty() && text.front() == '\n')
        text.erase(0, 1);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct DirectoryField {
    const char* prompt;
    std::size_t offset;
    bool made_here;  // the working directory is made by each merge
};

const DirectoryField kDirectories[] = {
    {"Destination QWK Path", CtlRecord::kDestPath, true},
    {"Source QWK Path", CtlRecord::kSourcePath, true},
    {"Working Dir Path", CtlRecord::kWorkPath, false},
    {"CFG Dir Path", CtlRecord::kCfgPath, true},
};

// What the directory of a field is on this machine: made now, there already,
// or why it cannot be used.
std::string make_directory(dos::Env& env, const std::string& dir, bool& failed) {
    // `failed` is set here and not cleared, so one bad directory still counts after the later ones
    // succeed, and the caller's report covers the whole table.
    const std::string bare = dos::without_slash(dir);
    if (env.is_directory(bare))
        return "there already";
    if (env.exists(bare)) {
        failed = true;
        return "not a directory";
    }
    if (!env.make_directory(bare)) {
        failed = true;
        // errno is read right after the failed call, before anything else can change it.
        return std::string("cannot be made: ") + std::strerror(errno);
    }
    return "made";
}

}  // namespace

int init_control(dos::Env& env, const TuneCommand& command) {
    std::string path;
    // A named directory skips the search. Otherwise a control file already found wins, then
    // WELDDIR when it is set and not empty, then the current directory. open_control_file chooses
    // in the same order, so a file made without an operand lands where the screens look; keep the
    // two in step.
    if (!command.operand.empty()) {
        const std::string dir = dos::without_slash(command.operand);
        if (!env.is_directory(dir)) {
            if (env.exists(dir))
                return refuse(command.operand + " is not a directory");
            if (!env.make_directory(dir))
                return refuse("cannot make " + command.operand + ": " + std::strerror(errno));
            // Printed at once, so it is told even when a later step refuses.
            std::printf("Made %s\n", dos::with_slash(absolute_path(env, dir)).c_str());
        }
        path = dos::join(dir, "WELDPACK.CTL");
    } else if (auto found = find_program_file(env, "WELDPACK.CTL", "WELDDIR")) {
        path = *found;
    } else if (auto welddir = env.get_env("WELDDIR"); welddir && !welddir->empty()) {
        path = dos::join(*welddir, "WELDPACK.CTL");
    } else {
        path = "WELDPACK.CTL";
    }
    // Falls back to the path as built when the look-up finds nothing. The existence check, the
    // lock and the store below share this one path.
    path = env.resolve_case(path).value_or(path);
    const std::string shown = absolute_path(env, path);
    if (env.exists(path) && !command.force)
        return refuse(shown + " exists; --force replaces it with the defaults");

    // The directories of the defaults stand beside the control file.
    const std::string home = control_file_home(env, path);
    ControlFile control;
    control.start_new(path, home);
    CtlRecord& r = control.record();
    take_directories_from(env, path, r);

    bool failed = false;
    bool relative = false;
    std::string report;
    for (const DirectoryField& d : kDirectories) {
        // The record's text goes into the report, while directory() gives the path that is made on
        // disk.
        const std::string stored = r.text(d.offset, CtlRecord::kPathWidth);
        const std::string dir = r.directory(d.offset);
        const bool is_relative = stored.front() != '/';
        relative = relative || is_relative;
        std::string state = d.made_here ? make_directory(env, dir, failed) : "made by each merge";
        std::string label = std::string(d.prompt) + ":";
        // "Destination QWK Path:" is the longest label at 21 characters, so 22 leaves it one blank
        // and lines up the others; "CFG Dir Path:" gets nine.
        label.resize(22, ' ');
        report += "  " + label + stored + " (";
        if (is_relative)
            report += "relative: " + home + stored + "; ";
        report += state + ")\n";
    }
    // The directories come before the file, so no control file is written that names one which
    // could not be made. Those made before the failure stay.
    if (failed) {
        std::fputs(report.c_str(), stderr);
        return refuse(shown + " not written: a directory cannot be used");
    }
    std::string why;
    // The lock is a local of the function, so it outlives the store below.
    dos::HeldLock lock = take_lock(env, lock_beside(path), path, "weldtune", why);
    if (!lock.held())
        return refuse(why + " " + shown + " is not written.");
    if (Status stored = control.store(env); !stored.ok())
        return refuse(one_line(stored.text()));
    std::printf("Wrote %s\n%s", shown.c_str(), report.c_str());
    if (relative) {
        std::printf(
            "%s\nTheir full paths are longer than the %zu bytes a directory of WELDPACK.CTL\n"
            "holds.\n",
            relative_directories_text(r, home).c_str(), CtlRecord::kPathWidth - 1);
    }
    std::printf(
        "Next: put a packet of your BBS into %s\nand run weldtune --configure with its name.\n",
        r.dest_path().c_str());
    return 0;
}

int configure_packet(dos::Env& env, swap::Machine& machine, const TuneCommand& command) {
    auto ctl_path = find_program_file(env, "WELDPACK.CTL", "WELDDIR");
    if (!ctl_path)
        return refuse("Unable to locate WELDPACK.CTL (weldtune --init makes one)");
    CtlRecord r;
    if (Status read = read_control_file(env, *ctl_path, r); !read.ok())
        return refuse(one_line(read.text()));
    // The settings are drawn from the record as it stands, so changes to its directories and
    // option bytes have to come before service_settings_from.
    take_directories_from(env, *ctl_path, r);
    default_option_bytes(r, true);
    ServiceSettings settings = service_settings_from(r);
    settings.start_dir = env.current_directory();
    settings.machine = &machine;

    // A packet as named, or a bare name in the destination directory.
    std::string packet = command.operand;
    // A file of that name in the current directory wins over one in the destination directory. An
    // operand with a "/" is not looked for there. When neither place has it, the name stays as
    // typed and the regular-file check below refuses it.
    if (!env.exists(packet) && packet.find('/') == std::string::npos)
        packet = env.resolve_case(r.dest_path() + packet).value_or(packet);
    else
        packet = env.resolve_case(packet).value_or(packet);
    if (env.is_directory(packet))
        return refuse(packet + " is a directory, not a packet");
    if (!env.is_regular_file(packet))
        return refuse("no such packet: " + command.operand);
    packet = absolute_path(env, packet);

    // Its destructor empties and removes the work directory on each return below. It is declared
    // before `dat`, so it is destroyed after it, once the reader of the unpacked CONTROL.DAT is
    // gone.
    PacketWork work(env);
    std::string why;
    switch (work.open(r.work_path(), why)) {
        case PacketWork::Refusal::none:
            break;
        case PacketWork::Refusal::directory:
            // Here `why` is just the path, so the message is built around it; for a lock it is
            // already the full reason.
            return refuse("Unable to access directory: " + why + ": " + std::strerror(errno));
        case PacketWork::Refusal::locked:
            return refuse(why);
    }
    // No screen here: the de-archiver runs on a kit that shows nothing, and
    // what would end the program ends it without windows.
    kit::Kit no_screen(env, std::make_unique<kit::HeadlessBackend>());
    ProgramScreen no_windows;
    if (std::string failure = work.unpack(no_screen, no_windows, settings, packet);
        !failure.empty()) {
        refuse(failure);
        // The tail has to be read before the return, because ARCHIVER.OUT goes with the work
        // directory. The reason is printed first and the archiver's last lines, up to eight,
        // follow it indented.
        for (const std::string& line : program_output_tail(env, work.output(), 8))
            std::fprintf(stderr, "  %s\n", line.c_str());
        return 1;
    }
    ControlDat dat;
    if (!dat.open(env, r.work_path()))
        return refuse("Unable to access file: " + dat.path());
    PacketFacts facts = dat.read_header();
    // The header is read first because it gives the conference count this call needs.
    ConferenceList list = dat.read_conferences(facts.declared_conferences);
    if (list.empty())
        return refuse("No conferences listed in CONTROL.DAT of " + packet);

    // The BBS ID names the file; without one Message Packets has the user name it.
    if (stored_bbs_id(facts.current_bbs_id).empty())
        return refuse("the CONTROL.DAT of " + packet +
                      " names no BBS ID (line 5): weldtune's Message Packets asks for the file");
    const std::string cfg = proposed_cfg_path(r.cfg_path(), facts.current_bbs_id);
    // This check comes so late because the file's name depends on the BBS ID, known once the
    // packet is unpacked.
    if (env.exists(cfg) && !command.force)
        return refuse(cfg + " exists; --force replaces it");
    BbsConfig config = new_bbs_config(stored_bbs_id(facts.current_bbs_id));
    fit_to_listed_conferences(config, list);
    // Runs after the fit, so that conferences added there get the limits too. A list whose highest
    // number is 7 gives eight entries, 0 to 7, with 200 messages and 30 days unless the command
    // says otherwise. The narrowing to 16 bits loses nothing, as read_limit accepts at most 9999.
    set_every_conference(config,
                         {std::uint16_t(command.max_messages), std::uint16_t(command.max_days)});
    if (!store_bbs_config(env, cfg, config))
        return refuse("Unable to write " + cfg + ": " + std::strerror(errno));
    std::printf("Wrote %s: %s, conferences 0 to %d, each keeping %d messages of at most %d days\n",
                cfg.c_str(), facts.current_bbs_id.c_str(), int(config.conferences.size()) - 1,
                command.max_messages, command.max_days);
    return 0;
}

}  // namespace weld
