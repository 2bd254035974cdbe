#include "formats/control_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/env.h"

namespace weld {

// The header declares this array without a size, so sizeof works only below this definition. It is
// 17, the 16 characters and the NUL, so each memcmp with it checks the terminator too.
const char kCtlSignature[] = "Weldpack   0.17\xE1";
const char kCtlOldSignature[] = "Weldpack   0.10\xE1";

namespace {

// Both programs give the one way out of a damaged control file: weldtune
// cannot use it either.
const char kDamagedAdvice[] = "Please delete WELDPACK.CTL and rerun Weldtune.\n";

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
        std::memcmp(r.bytes().data(), kName, sizeof kName - 1) == 0) {
        // A file of another version holds its whole signature at least; one
        // that ends inside it was cut short.
        if (got < long(sizeof kCtlSignature - 1))
            return "\nWELDPACK.CTL is damaged: " + path + " holds " + std::to_string(got) +
                   " of its " + std::to_string(CtlRecord::kSize) + " bytes.\n";
        return "";
    }
    return "\nWELDPACK.CTL is damaged: " + path + " is not a control file.\n";
}

// A read of the record that failed: a read error, never taken for a file of
// another version.
Status read_failure(const std::string& path, int err) {
    return Status::failure(
        Failure::read, "\nError reading WELDPACK.CTL: " + path + " (" + std::strerror(err) + ")\n",
        path, err);
}

// Joins the two with exactly one slash between them. An empty `current_dir` yields a path from the
// root, such as "/DEST/".
std::string default_directory(const std::string& current_dir, const std::string& name) {
    std::string dir = current_dir.substr(0, 80);
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    dir += name;
    // A field holds 45 characters and a NUL, and a cut path would name another directory, so the
    // bare relative name is used instead. A 39-character directory gives 45 with "/DEST/", which
    // fits, but 47 with "/SOURCE/", which becomes "SOURCE/".
    if (dir.size() >= CtlRecord::kPathWidth)
        return name;
    return dir;
}

}  // namespace

std::string CtlRecord::directory(std::size_t offset) const {
    std::string dir = text(offset, kPathWidth);
    if (base_directory_.empty() || dir.empty() || dir.front() == '/')
        return dir;
    return dos::join(base_directory_, dir);
}

std::string CtlRecord::text(std::size_t offset, std::size_t width) const {
    // strnlen stops at the field's width, so a field read from disk without a NUL does not run
    // into the next one.
    const auto* p = reinterpret_cast<const char*>(bytes_.data() + offset);
    return std::string(p, strnlen(p, width));
}

void CtlRecord::set_text(std::size_t offset, std::size_t width, const std::string& value) {
    // One byte is held back for the NUL, so `width` must be at least 1. Offset and width are not
    // checked against the record size.
    std::size_t n = std::min(value.size(), width - 1);
    // The whole field is cleared first, so no tail of a longer earlier value stays in the file.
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
    // Copied as one block to offsets 282 to 291, so the order must match the offsets from
    // kBarColor to kErrorTitleColor. The block ends just before kConferenceSort.
    const std::uint8_t colours[10] = {0x71, 0x1B, 0x17, 0x1E, 0x1F, 0, 0x1B, 0x40, 0x4F, 0x40};
    std::memcpy(r.bytes().data() + CtlRecord::kBarColor, colours, sizeof colours);
}

void default_option_bytes(CtlRecord& r, bool also_dupe_check) {
    // The swap byte stands for the whole group: once it is 'N' or 'Y', the other option bytes are
    // kept whatever they hold, kDupeCheck included.
    std::uint8_t swap = r.byte(CtlRecord::kSwapShell);
    if (swap == 'N' || swap == 'Y')
        return;
    r.byte(CtlRecord::kSwapShell) = 'N';
    r.byte(CtlRecord::kConferenceSort) = 'A';
    r.byte(CtlRecord::kSwapDrive) = ' ';
    if (also_dupe_check)
        r.byte(CtlRecord::kDupeCheck) = 'Y';
}

Status read_control_file(dos::Env& env, const std::string& path, CtlRecord& r) {
    r = CtlRecord();
    dos::File file = env.open(path, dos::Access::read_write);
    if (!file)
        return Status::failure(Failure::open, "\nUnable to access WELDPACK.CTL\n", path,
                               file.error());
    dos::IoCount read = file.read(r.bytes().data(), CtlRecord::kSize);
    (void)file.close();  // only read
    if (!read.ok())
        return read_failure(path, read.error);
    const long got = long(read.value);
    // What weldtune leaves when it was left without saving, or a save lost:
    // said as plainly as a damaged file, where an unattended run's caller
    // sees it too.
    if (got == 0)
        return Status::failure(Failure::damaged,
                               "\nWELDPACK.CTL is empty: " + path + " holds none of its " +
                                   std::to_string(CtlRecord::kSize) +
                                   " bytes.\n\nRun Weldtune to configure Weldpack.\n",
                               path);
    if (std::string damage = control_damage(path, r, got); !damage.empty())
        return Status::failure(Failure::damaged, damage + kDamagedAdvice, path);
    if (std::memcmp(r.bytes().data(), kCtlSignature, sizeof kCtlSignature) != 0)
        return Status::failure(Failure::old_version,
                               std::string("\nWELDPACK.CTL needs to be updated.\n\n") +
                                   "Run Weldtune to convert to " + kCtlSignature + ".\n",
                               path);
    return {};
}

Status ControlFile::open(dos::Env& env, const std::string& path, const std::string& current_dir) {
    path_ = path;
    const std::string cannot_access = "\nUnable to access " + path_ + "!\n";
    dos::File file = env.open(path_, dos::Access::read_write);
    if (!file && !env.exists(path_))
        file = env.create(path_, 0666);
    if (!file)
        return Status::failure(Failure::open, cannot_access, path_, file.error());
    dos::IoCount read = file.read(record_.bytes().data(), CtlRecord::kSize);
    (void)file.close();  // only read (a new file: nothing written)
    if (!read.ok())
        return read_failure(path_, read.error);
    const long got = long(read.value);
    if (std::string damage = control_damage(path_, record_, got); !damage.empty())
        return Status::failure(Failure::damaged, damage + kDamagedAdvice, path_);
    if (got == 0) {
        record_ = CtlRecord();
        set_control_defaults(record_, current_dir);
    } else if (std::memcmp(record_.bytes().data(), kCtlSignature, sizeof kCtlSignature) == 0) {
        // current version: taken as read
    } else if (std::memcmp(record_.bytes().data(), kCtlOldSignature, sizeof kCtlOldSignature) ==
               0) {
        // Only the signature changes (the spare 18th byte is kept).
        std::memcpy(record_.bytes().data(), kCtlSignature, sizeof kCtlSignature);
        if (!env.write_replacing(path_, record_.bytes().data(), CtlRecord::kSize))
            return Status::failure(Failure::write, cannot_access, path_, errno);
    } else {
        return Status::failure(Failure::old_version,
                               std::string("\nUnable to convert WELDPACK.CTL for use with ") +
                                   kCtlSignature +
                                   "\nPlease delete WELDPACK.CTL and rerun Weldtune.\n",
                               path_);
    }
    saved_ = record_;
    default_option_bytes(record_, true);
    return {};
}

void ControlFile::start_new(const std::string& path, const std::string& current_dir) {
    path_ = path;
    record_ = CtlRecord();
    set_control_defaults(record_, current_dir);
    saved_ = CtlRecord();
    default_option_bytes(record_, true);
}

Status ControlFile::store(dos::Env& env) {
    // Written beside and renamed into place: a save cut short leaves the old
    // record.
    if (!env.write_replacing(path_, record_.bytes().data(), CtlRecord::kSize)) {
        // Saved before the message is built, since that may change errno. When it is 0 the text
        // leaves out the reason.
        int err = errno;
        std::string text = "Unable to access file: " + path_;
        if (err != 0)
            text += std::string(" (") + std::strerror(err) + ")";
        return Status::failure(Failure::write, text, path_, err);
    }
    // Updated only after a successful write, so after a failure record_changed still reports the
    // unsaved changes.
    saved_ = record_;
    return {};
}

}  // namespace weld
