// WELDPACK.CTL: the installation-wide control record, 296 bytes, no header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/status.h"

namespace dos {
class Env;
}

namespace weld {

// "Weldpack   0.17" followed by the beta sign (0xE1); the older version 0.10.
extern const char kCtlSignature[];
extern const char kCtlOldSignature[];

class CtlRecord {
  public:
    static constexpr std::size_t kSize = 296;
    // Field offsets and widths in the file.
    static constexpr std::size_t kSignature = 0, kSignatureWidth = 18;
    static constexpr std::size_t kDestPath = 18, kSourcePath = 64, kWorkPath = 110, kCfgPath = 156,
                                 kPathWidth = 46;
    static constexpr std::size_t kArchiveUtility = 202, kDearchiveUtility = 222, kListUtility = 242,
                                 kTextEditor = 262, kCommandWidth = 20;
    static constexpr std::size_t kBarColor = 282, kFrameColor = 283, kNonselectColor = 284,
                                 kSelectCharColor = 285, kTextColor = 286, kLineStyle = 287,
                                 kTitleColor = 288, kErrorFrameColor = 289, kErrorTextColor = 290,
                                 kErrorTitleColor = 291, kConferenceSort = 292, kSwapShell = 293,
                                 kSwapDrive = 294, kDupeCheck = 295;

    CtlRecord() { bytes_.fill(0); }
    // The directory field at `offset` as the programs use it (see dest_path).
    std::string directory(std::size_t offset) const;

    std::array<std::uint8_t, kSize>& bytes() { return bytes_; }
    const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

    // A NUL-terminated text field (at most width - 1 characters are stored).
    std::string text(std::size_t offset, std::size_t width) const;
    void set_text(std::size_t offset, std::size_t width, const std::string& value);

    std::string signature() const { return text(kSignature, kSignatureWidth); }
    // The four directories as the programs use them: a relative one is
    // taken relative to the directory set by set_base_directory (the control
    // file's own, when it was not found in the current directory).
    std::string dest_path() const { return directory(kDestPath); }
    std::string source_path() const { return directory(kSourcePath); }
    std::string work_path() const { return directory(kWorkPath); }
    std::string cfg_path() const { return directory(kCfgPath); }
    // Where relative directories are taken from ("" for the current
    // directory); not part of the stored bytes.
    void set_base_directory(const std::string& dir) { base_directory_ = dir; }
    std::string archive_utility() const { return text(kArchiveUtility, kCommandWidth); }
    std::string dearchive_utility() const { return text(kDearchiveUtility, kCommandWidth); }
    std::string list_utility() const { return text(kListUtility, kCommandWidth); }
    std::string text_editor() const { return text(kTextEditor, kCommandWidth); }

    // Direct pointers to the NUL-terminated text fields (for live references).
    const char* field_ptr(std::size_t offset) const {
        return reinterpret_cast<const char*>(bytes_.data() + offset);
    }

    std::uint8_t& byte(std::size_t offset) { return bytes_[offset]; }
    std::uint8_t byte(std::size_t offset) const { return bytes_[offset]; }

    bool operator==(const CtlRecord& o) const { return bytes_ == o.bytes_; }

  private:
    std::array<std::uint8_t, kSize> bytes_;
    std::string base_directory_;
};

// Fills signature, the four directories (under `current_dir`), the four
// commands and the ten colour and line bytes; leaves the option bytes alone.
void set_control_defaults(CtlRecord& record, const std::string& current_dir);
// When swap_shell is neither 'N' nor 'Y': swap_shell 'N', conference_sort 'A',
// swap_drive ' ', and (for the configuration program) dupe_check 'Y'.
void default_option_bytes(CtlRecord& record, bool also_dupe_check);
// The merge program's read of WELDPACK.CTL at `path` into `record`, checked:
// a failure's text is what the program prints before it ends (a damaged file
// on standard output and standard error, the rest on standard output). The
// option bytes are left as read.
Status read_control_file(dos::Env& env, const std::string& path, CtlRecord& record);

// The configuration program's side: opens or creates the file, converts the
// older version (written back at once), keeps its path and a copy for
// record_changed. A failure's text is what the program prints before it ends
// (a damaged file on standard output and standard error).
class ControlFile {
  public:
    // Opens (or creates) the file at `path`; `current_dir` gives the default
    // directories of a new record. The option bytes are defaulted.
    Status open(dos::Env& env, const std::string& path, const std::string& current_dir);
    // A record of the defaults for a new file at `path` (directories under
    // `current_dir`, the option bytes defaulted), written only by store.
    void start_new(const std::string& path, const std::string& current_dir);
    // Writes the record as the file's whole contents, beside it and renamed
    // into place; failure text "Unable to access file: <path> (<reason>)".
    Status store(dos::Env& env);
    bool record_changed() const { return !(record_ == saved_); }
    CtlRecord& record() { return record_; }
    const std::string& path() const { return path_; }

  private:
    CtlRecord record_;
    CtlRecord saved_;
    std::string path_;
};

}  // namespace weld
