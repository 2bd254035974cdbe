#include "formats/control_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/dos/dos.h"
#include "services/dos/durable.h"
#include "services/files.h"
#include "services/settings.h"
#include "services/startup.h"
#include "services/windows.h"

namespace weld {

const char kCtlSignature[] = "Weldpack   0.17\xE1";
const char kCtlOldSignature[] = "Weldpack   0.10\xE1";

namespace {

// What is wrong with a control file that is neither current nor of the
// older version: cut short, or not a control file at all; empty for a file
// of another version (or an empty one), which only needs converting.
std::string control_damage(const std::string& path, const CtlRecord& r, long got) {
    static const char kName[] = "Weldpack ";
    if (got <= 0)
        return "";
    if (std::memcmp(r.bytes().data(), kCtlSignature, sizeof kCtlSignature) == 0) {
        if (got >= long(CtlRecord::kSize))
            return "";
        return "\nWELDPACK.CTL is damaged: " + path + " holds " + std::to_string(got) + " of its " +
               std::to_string(CtlRecord::kSize) + " bytes.\n";
    }
    if (got >= long(sizeof kName - 1) &&
        std::memcmp(r.bytes().data(), kName, sizeof kName - 1) == 0)
        return "";
    return "\nWELDPACK.CTL is damaged: " + path + " is not a control file.\n";
}

// A message before any window, on standard output and standard error.
void say_both(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
}

[[noreturn]] void fail() {
    std::fflush(stdout);
    std::exit(1);
}

std::string default_directory(const std::string& current_dir, const std::string& name) {
    std::string dir = current_dir.substr(0, 80);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    dir += name;
    if (dir.size() >= CtlRecord::kPathWidth)
        return name;
    return dir;
}

}  // namespace

std::string CtlRecord::text(std::size_t offset, std::size_t width) const {
    const auto* p = reinterpret_cast<const char*>(bytes_.data() + offset);
    return std::string(p, strnlen(p, width));
}

void CtlRecord::set_text(std::size_t offset, std::size_t width, const std::string& value) {
    std::size_t n = std::min(value.size(), width - 1);
    std::memset(bytes_.data() + offset, 0, width);
    std::memcpy(bytes_.data() + offset, value.data(), n);
}

void set_control_defaults(CtlRecord& r, const std::string& current_dir) {
    r.set_text(CtlRecord::kSignature, CtlRecord::kSignatureWidth, kCtlSignature);
    r.set_text(CtlRecord::kDestPath, CtlRecord::kPathWidth,
               default_directory(current_dir, "DEST/"));
    r.set_text(CtlRecord::kSourcePath, CtlRecord::kPathWidth,
               default_directory(current_dir, "SOURCE/"));
    r.set_text(CtlRecord::kWorkPath, CtlRecord::kPathWidth,
               default_directory(current_dir, "WORK/"));
    r.set_text(CtlRecord::kCfgPath, CtlRecord::kPathWidth, default_directory(current_dir, "CFG/"));
    r.set_text(CtlRecord::kArchiveUtility, CtlRecord::kCommandWidth, "weldzip -a");
    r.set_text(CtlRecord::kDearchiveUtility, CtlRecord::kCommandWidth, "weldunzip -o");
    r.set_text(CtlRecord::kListUtility, CtlRecord::kCommandWidth, "weldunzip -v");
    r.set_text(CtlRecord::kTextEditor, CtlRecord::kCommandWidth, "");
    const std::uint8_t colours[10] = {0x71, 0x1B, 0x17, 0x1E, 0x1F, 0, 0x1B, 0x40, 0x4F, 0x40};
    std::memcpy(r.bytes().data() + CtlRecord::kBarColor, colours, sizeof colours);
}

void default_option_bytes(CtlRecord& r, bool also_dupe_check) {
    std::uint8_t swap = r.byte(CtlRecord::kSwapShell);
    if (swap == 'N' || swap == 'Y')
        return;
    r.byte(CtlRecord::kSwapShell) = 'N';
    r.byte(CtlRecord::kConferenceSort) = 'A';
    r.byte(CtlRecord::kSwapDrive) = ' ';
    if (also_dupe_check)
        r.byte(CtlRecord::kDupeCheck) = 'Y';
}

void publish_service_settings(const CtlRecord& r) {
    ServiceSettings& s = service_settings();
    s.bar_color = r.byte(CtlRecord::kBarColor);
    s.frame_color = r.byte(CtlRecord::kFrameColor);
    s.nonselect_color = r.byte(CtlRecord::kNonselectColor);
    s.select_char_color = r.byte(CtlRecord::kSelectCharColor);
    s.text_color = r.byte(CtlRecord::kTextColor);
    s.line_style = r.byte(CtlRecord::kLineStyle);
    s.title_color = r.byte(CtlRecord::kTitleColor);
    s.error_frame_color = r.byte(CtlRecord::kErrorFrameColor);
    s.error_text_color = r.byte(CtlRecord::kErrorTextColor);
    s.error_title_color = r.byte(CtlRecord::kErrorTitleColor);
    s.conference_sort = char(r.byte(CtlRecord::kConferenceSort));
    s.swap_shell = char(r.byte(CtlRecord::kSwapShell));
    s.swap_drive = char(r.byte(CtlRecord::kSwapDrive));
    s.archive_utility = r.archive_utility();
    s.dearchive_utility = r.dearchive_utility();
}

void load_control_file(CtlRecord& r) {
    auto path = find_program_file(dos::system_env(), "WELDPACK.CTL", "WELDDIR");
    if (!path) {
        std::fputs("\nUnable to locate WELDPACK.CTL\n\n", stdout);
        std::fputs("Run Weldtune to configure Weldpack.\n", stdout);
        fail();
    }
    int h = dos::open_file(*path, dos::Access::read_write);
    if (h < 0) {
        std::fputs("\nUnable to access WELDPACK.CTL\n", stdout);
        fail();
    }
    r = CtlRecord();
    long got = dos::read_file(h, r.bytes().data(), CtlRecord::kSize);
    dos::close_file(h);
    if (std::string damage = control_damage(*path, r, got); !damage.empty()) {
        say_both(damage + "Run Weldtune to configure Weldpack.\n");
        fail();
    }
    if (std::memcmp(r.bytes().data(), kCtlSignature, sizeof kCtlSignature) != 0) {
        std::fputs("\nWELDPACK.CTL needs to be updated.\n\n", stdout);
        std::printf("Run Weldtune to convert to %s.\n", kCtlSignature);
        fail();
    }
    for (auto dir : {r.dest_path(), r.source_path(), r.cfg_path()}) {
        if (!check_directory(dos::system_env(), dir))
            fail();
    }
    default_option_bytes(r, false);
    publish_service_settings(r);
}

void ControlFile::open(const std::string& current_dir) {
    if (auto found = find_program_file(dos::system_env(), "WELDPACK.CTL", "WELDDIR")) {
        path_ = *found;
    } else if (auto dir = dos::get_env("WELDDIR"); dir && !dir->empty()) {
        path_ = with_slash(*dir) + "WELDPACK.CTL";
    } else {
        // Never beside the programs: they live in shared, often read-only
        // directories.
        path_ = "WELDPACK.CTL";
    }
    int h = dos::open_file(path_, dos::Access::read_write);
    if (h < 0 && !dos::exists(path_))
        h = dos::create_file(path_, 0666);
    if (h < 0) {
        std::printf("\nUnable to access %s!\n", path_.c_str());
        fail();
    }
    long got = dos::read_file(h, record_.bytes().data(), CtlRecord::kSize);
    if (std::string damage = control_damage(path_, record_, got); !damage.empty()) {
        dos::close_file(h);
        say_both(damage + "Please delete WELDPACK.CTL and rerun Weldtune.\n");
        fail();
    }
    if (got <= 0) {
        record_ = CtlRecord();
        set_control_defaults(record_, current_dir);
    } else if (std::memcmp(record_.bytes().data(), kCtlSignature, sizeof kCtlSignature) == 0) {
        // current version: taken as read
    } else if (std::memcmp(record_.bytes().data(), kCtlOldSignature, sizeof kCtlOldSignature) ==
               0) {
        // Only the signature changes (the spare 18th byte is kept).
        std::memcpy(record_.bytes().data(), kCtlSignature, sizeof kCtlSignature);
        if (!dos::write_replacing(path_, record_.bytes().data(), CtlRecord::kSize)) {
            dos::close_file(h);
            std::printf("\nUnable to access %s!\n", path_.c_str());
            fail();
        }
    } else {
        dos::close_file(h);
        std::printf("\nUnable to convert WELDPACK.CTL for use with %s\n", kCtlSignature);
        std::fputs("Please delete WELDPACK.CTL and rerun Weldtune.\n", stdout);
        fail();
    }
    saved_ = record_;
    default_option_bytes(record_, true);
    publish_service_settings(record_);
    dos::close_file(h);
}

void ControlFile::store() {
    // Written beside and renamed into place: a save cut short leaves the old
    // record.
    if (!dos::write_replacing(path_, record_.bytes().data(), CtlRecord::kSize))
        fatal_file_error(path_, errno);
    saved_ = record_;
}

}  // namespace weld
