/*
 * Builds a new ZIP archive in a temporary file beside the target and renames it over the target as
 * the last step, so a failure before that leaves the old archive untouched. add_to_zip first
 * collects the matching files, then walks the old archive, copying entries or putting a new file
 * in the place of its namesake, and finally appends the files not yet written. The written flag of
 * each NewFile links those two passes. ZipWriter owns the temporary file and the libarchive
 * writer; open comes first, commit last, and its destructor cleans up after an early return.
 */
#include "tools/zip_add.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/dos.h"
#include "dos/env.h"
#include "tools/archive_names.h"
#include "tools/archive_reader.h"

namespace weld {

namespace {

struct NewFile {
    std::string name;  // bare name, as on disk
    std::string path;
    // Taken while listing; its size is both announced in the entry header and used as the number
    // of bytes to read.
    struct stat st {};
    bool written = false;
};

// Folds ASCII letters only, so "ReadMe.txt" equals "README.TXT", while bytes outside a-z must
// match exactly. Works on copies, leaving both names as they are.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = char(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// libarchive's text, with the system's reason when it names one ("Write
// error: No space left on device").
std::string archive_error(archive* a) {
    const char* s = archive_error_string(a);
    std::string text = s ? s : "unknown error";
    // libarchive uses a negative number for errors without a system reason, hence the test for a
    // positive one; the search keeps a reason already in the text from appearing twice.
    int err = archive_errno(a);
    if (err > 0 && text.find(std::strerror(err)) == std::string::npos)
        text += std::string(": ") + std::strerror(err);
    return text;
}

// The mask can only be read by setting it, so the second call puts it back. A mask of 022 gives
// 0666 & ~022 = 0644, the mode an ordinarily created file would get.
mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// One run of add_to_zip: the output archive on its temporary file.
class ZipWriter {
  public:
    ZipWriter(dos::Env& env, std::ostream& out, std::ostream& err)
        : env_(env), out_(out), err_(err) {}
    // Releases only what is still held; after a successful commit nothing is. The writer goes
    // before the descriptor because freeing an unfinished archive may still write to it.
    ~ZipWriter() {
        if (a_)
            archive_write_free(a_);
        if (fd_ >= 0)
            close(fd_);
        if (!temp_.empty())
            unlink(temp_.c_str());
    }

    bool open(const std::string& beside, mode_t mode) {
        // Named after the archive it becomes, so a run clearing what a
        // stopped run left beside its own packet leaves other archives' alone.
        std::string tmpl = dos::dir_part(beside) + "." + dos::name_part(beside) + ".weldzip.XXXXXX";
        // mkstemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0)
            return fail("cannot create a temporary file beside " + beside + ": " +
                        std::strerror(errno));
        // Set only once the file exists, so the destructor removes nothing this run did not
        // create. Lying in the target's directory, the file can be renamed without crossing file
        // systems.
        temp_ = name.data();
        // The archive stays the owner's alone (mkstemp's 0600) while it is
        // written; it takes its mode once whole.
        mode_ = mode;
        a_ = archive_write_new();
        archive_write_set_format_zip(a_);
        archive_write_zip_set_compression_deflate(a_);
        // Keeps the last block from being padded.
        archive_write_set_bytes_in_last_block(a_, 1);
        if (archive_write_open_fd(a_, fd_) != ARCHIVE_OK)
            return fail("cannot write " + temp_ + ": " + archive_error(a_));
        return true;
    }

    // Adds one file of the directory under its bare name.
    bool add_file(NewFile& f, bool replacing) {
        dos::File file = env_.open(f.path, dos::Access::read);
        if (!file)
            return fail("cannot open " + f.path);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, f.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, f.st.st_size);
        archive_entry_set_mtime(e, f.st.st_mtim.tv_sec, f.st.st_mtim.tv_nsec);
        bool ok = write_header(e, f.name);
        archive_entry_free(e);
        if (!ok)
            return fail("cannot add " + f.name + ": " + archive_error(a_));
        char buf[64 * 1024];
        // Exactly the announced size is stored: 150000 bytes go in as 65536, 65536 and 18928. What
        // a file gains after listing is left out; one that shrinks gives a read of 0 and fails the
        // run.
        long long left = f.st.st_size;
        while (left > 0) {
            dos::IoCount read = file.read(buf, std::size_t(std::min<long long>(left, sizeof buf)));
            if (!read.ok() || read.value == 0)
                return fail("cannot read " + f.path + (read.ok() ? ": it became shorter" : ""));
            const long n = long(read.value);
            if (archive_write_data(a_, buf, std::size_t(n)) != n)
                return fail("cannot add " + f.name + ": " + archive_error(a_));
            left -= n;
        }
        (void)file.close();  // only read
        // Set after the last byte; add_to_zip relies on it to store the file once only.
        f.written = true;
        out_ << (replacing ? "  updating: " : "    adding: ") << f.name << "\n";
        return true;
    }

    // Copies the entry the reader stands on, with its data.
    bool copy_entry(archive* in, archive_entry* e) {
        std::string shown = entry_name(e);
        // The name can be null when libarchive cannot convert it; the header then gets the text
        // from entry_name.
        if (!archive_entry_pathname(e))
            archive_entry_copy_pathname(e, shown.c_str());
        if (!write_header(e, shown))
            return fail("cannot copy " + shown + ": " + archive_error(a_));
        char buf[64 * 1024];
        for (;;) {
            // Returns unpacked data, which the writer compresses anew; 0 marks the end of this
            // entry, not of the archive.
            la_ssize_t n = archive_read_data(in, buf, sizeof buf);
            if (n == 0)
                return true;
            if (n < 0)
                return fail("cannot read " + shown + " from the archive: " + archive_error(in));
            if (archive_write_data(a_, buf, std::size_t(n)) != n)
                return fail("cannot copy " + shown + ": " + archive_error(a_));
        }
    }

    // Finishes the archive and renames it over `target`.
    bool commit(const std::string& target) {
        // Closing writes the central directory, so errors can still appear here. libarchive leaves
        // the descriptor open, as the steps below need it.
        int r = archive_write_close(a_);
        // Its reason goes with the writer: taken first.
        const std::string why = r != ARCHIVE_OK ? archive_error(a_) : std::string();
        archive_write_free(a_);
        a_ = nullptr;
        if (r != ARCHIVE_OK)
            return fail("cannot finish " + target + ": " + why);
        int err = 0;
        // Mode and data are settled before the rename, so the target's name never points to an
        // archive still being written.
        if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0)
            err = errno;
        if (close(fd_) != 0 && err == 0)
            err = errno;
        fd_ = -1;
        if (err != 0)
            return fail("cannot write " + temp_ + ": " + std::strerror(err));
        if (rename(temp_.c_str(), target.c_str()) != 0)
            return fail("cannot replace " + target + ": " + std::strerror(errno));
        // The temporary name no longer exists; clearing it leaves the destructor nothing to
        // unlink.
        temp_.clear();
        return true;
    }

    // The ZIP writer flags a non-ASCII name as UTF-8 under a UTF-8 character
    // type; a name that is not UTF-8 (CP437, say) goes in as its bytes.
    bool write_header(archive_entry* e, const std::string& name) {
        // Lives until the return, so it covers the header call. A mere warning from that call
        // counts as failure too.
        PlainCtype plain(!is_utf8(name));
        return archive_write_header(a_, e) == ARCHIVE_OK;
    }

    // Returns false so that callers can report and leave in one statement.
    bool fail(const std::string& text) {
        err_ << "weldzip: " << text << "\n";
        return false;
    }

  private:
    dos::Env& env_;
    std::ostream& out_;
    std::ostream& err_;
    archive* a_ = nullptr;
    int fd_ = -1;
    mode_t mode_ = 0600;
    std::string temp_;
};

}  // namespace

int add_to_zip(dos::Env& env, const std::string& packet, const std::string& wanted,
               std::ostream& out, std::ostream& err) {
    std::string pattern = dos::name_part(wanted);
    if (pattern.empty())
        pattern = "*.*";
    std::string dir = dos::dir_part(wanted);
    std::string target = env.creation_path(packet);

    struct stat packet_st {};
    bool packet_exists = stat(target.c_str(), &packet_st) == 0;
    if (packet_exists && !S_ISREG(packet_st.st_mode)) {
        err << "weldzip: " << packet << " is not a file\n";
        return 1;
    }

    std::vector<NewFile> files;
    int listing_error = 0;
    const std::vector<dos::FindEntry> found = env.find(dir + pattern, false, &listing_error);
    if (listing_error != 0) {
        err << "weldzip: cannot read the directory " << (dir.empty() ? "./" : dir) << ": "
            << std::strerror(listing_error) << "\n";
        return 1;
    }
    for (const dos::FindEntry& entry : found) {
        NewFile f;
        f.name = entry.name;
        f.path = dir + f.name;
        if (stat(f.path.c_str(), &f.st) != 0)
            continue;
        // The archive never swallows its own old copy.
        if (packet_exists && f.st.st_dev == packet_st.st_dev && f.st.st_ino == packet_st.st_ino)
            continue;
        files.push_back(std::move(f));
    }
    // Checked before the writer opens, so no match means no temporary file and no empty archive.
    if (files.empty()) {
        err << "weldzip: no file matches " << wanted << "\n";
        return 1;
    }

    ZipWriter writer(env, out, err);
    // The mask strips the file type and keeps the permissions: 0100640 becomes 0640.
    if (!writer.open(target, packet_exists ? packet_st.st_mode & 07777 : creation_mode()))
        return 1;

    if (packet_exists) {
        std::string why;
        archive* in = open_archive_reader(env, target, why);
        if (!in) {
            writer.fail(why);
            return 1;
        }
        bool ok = true;
        for (;;) {
            archive_entry* e = nullptr;
            int r = archive_read_next_header(in, &e);
            if (r == ARCHIVE_EOF)
                break;
            // Warnings let the walk go on; only ARCHIVE_FAILED and ARCHIVE_FATAL lie below this
            // bound. Errors break rather than return, so the reader is closed on the way out.
            if (r < ARCHIVE_WARN) {
                ok = writer.fail("cannot read " + packet + ": " + archive_error(in));
                break;
            }
            std::string name = entry_name(e);
            NewFile* replacement = nullptr;
            for (auto& f : files) {
                if (same_name(f.name, name)) {
                    replacement = &f;
                    break;
                }
            }
            // A second old entry of that name goes the way of the first.
            if (!replacement)
                ok = writer.copy_entry(in, e);
            else if (!replacement->written)
                ok = writer.add_file(*replacement, true);
            if (!ok)
                break;
        }
        close_archive_reader(in);
        if (!ok)
            return 1;
    }

    // Takes the files that had no namesake in the old archive, or all of them when the packet is
    // new.
    for (auto& f : files) {
        if (!f.written && !writer.add_file(f, false))
            return 1;
    }
    return writer.commit(target) ? 0 : 1;
}

}  // namespace weld
