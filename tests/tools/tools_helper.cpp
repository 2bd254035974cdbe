#include "tests/tools/tools_support.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

namespace toolstest {

Result run_shell(const std::string& command) {
    Result r;
    r.code = testsupport::run_command(command + " 2>&1", &r.output);
    return r;
}

Result run_tool(const std::string& program, const std::vector<std::string>& args) {
    std::string command = testsupport::shell_quote(testsupport::bin_dir() + "/" + program);
    for (const auto& a : args)
        command += " " + testsupport::shell_quote(a);
    return run_shell(command);
}

void make_archive(const std::string& path, const std::string& format,
                  const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    if (format == "zip") {
        archive_write_set_format_zip(a);
    } else if (format == "tar") {
        archive_write_set_format_pax_restricted(a);
    } else if (format == "tar.gz") {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    } else if (format == "7zip") {
        archive_write_set_format_7zip(a);
    } else {
        throw std::runtime_error("unknown format " + format);
    }
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const auto& e : entries) {
        archive_entry* x = archive_entry_new();
        archive_entry_set_pathname(x, e.name.c_str());
        archive_entry_set_perm(x, 0644);
        archive_entry_set_mtime(x, 1000000000, 0);
        std::size_t size = 0;
        switch (e.kind) {
            case Entry::file:
                archive_entry_set_filetype(x, AE_IFREG);
                size = e.data.size();
                break;
            case Entry::directory:
                archive_entry_set_filetype(x, AE_IFDIR);
                break;
            case Entry::symlink:
                archive_entry_set_filetype(x, AE_IFLNK);
                archive_entry_set_symlink(x, e.data.c_str());
                break;
            case Entry::hardlink:
                archive_entry_set_filetype(x, AE_IFREG);
                archive_entry_set_hardlink(x, e.data.c_str());
                break;
            case Entry::device:
                archive_entry_set_filetype(x, AE_IFCHR);
                archive_entry_set_rdev(x, 0x0103);
                break;
            case Entry::fifo:
                archive_entry_set_filetype(x, AE_IFIFO);
                break;
        }
        archive_entry_set_size(x, la_int64_t(size));
        if (archive_write_header(a, x) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a));
        if (size)
            archive_write_data(a, e.data.data(), size);
        archive_entry_free(x);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace toolstest
