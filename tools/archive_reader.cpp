/*
 * Opens archives in two steps: the first bytes are read through the Env, which gives unopenable,
 * empty and ARJ files messages of their own, and then libarchive opens the file itself by path.
 * Both ways of getting a reader enable the same formats through support_formats. The caller owns
 * the returned handle and must free it.
 */
#include "tools/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "tools/archive_names.h"

namespace weld {

namespace {

// Every archive-of-files format libarchive reads. Left out: "mtree", whose
// entries take their contents from files named on this machine, and "raw".
void support_formats(archive* a) {
    archive_read_support_filter_all(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_warc(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
}

}  // namespace

archive* open_archive_reader(dos::Env& env, const std::string& path, std::string& error) {
    dos::File file = env.open(path, dos::Access::read);
    if (!file) {
        // A directory is reported as such, whatever error the open gave.
        int err = env.is_directory(path) ? EISDIR : file.error();
        error = "cannot open " + path + ": " + std::strerror(err);
        return nullptr;
    }
    unsigned char head[8] = {};
    dos::IoCount read = file.read(head, sizeof head);
    (void)file.close();  // only read
    if (!read.ok()) {
        error = "cannot read " + path + ": " + std::strerror(read.error);
        return nullptr;
    }
    const long got = long(read.value);
    if (got == 0) {
        error = path + " is empty, not an archive";
        return nullptr;
    }
    // Only the bytes actually read are judged, so a file shorter than four bytes goes on to
    // libarchive.
    if (looks_like_arj(head, std::size_t(got))) {
        error = path +
                " is an ARJ archive, which this program cannot read.\n"
                "Install Debian's arj and set the DeArchive Utility to \"arj e -y\".";
        return nullptr;
    }
    // libarchive opens the path without the Env, so it needs the spelling found on disk; messages
    // keep the caller's spelling.
    std::string real = env.resolve_case(path).value_or(path);
    archive* a = new_archive_reader();
    if (archive_read_open_filename(a, real.c_str(), 64 * 1024) != ARCHIVE_OK) {
        // The error text belongs to the handle, so the message is built before the handle is
        // freed.
        const char* why = archive_error_string(a);
        error =
            path + " is not an archive this program reads" + (why ? std::string(": ") + why : "");
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

archive* new_archive_reader() {
    archive* a = archive_read_new();
    support_formats(a);
    return a;
}

// The first call converts to the current LC_CTYPE and can yield null, so the result depends on the
// locale in force. Returning a string keeps the name usable after the reader moves to the next
// header.
std::string entry_name(archive_entry* e) {
    if (const char* name = archive_entry_pathname(e))
        return name;
    // No conversion to the C locale exists for a UTF-8 name: keep its bytes.
    if (const char* name = archive_entry_pathname_utf8(e))
        return name;
    return {};
}

void close_archive_reader(archive* a) {
    // archive_read_free also closes an open reader, so no separate close is needed.
    if (a)
        archive_read_free(a);
}

}  // namespace weld
