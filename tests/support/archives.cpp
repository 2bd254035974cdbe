#include "tests/support/archives.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace testsupport {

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
    } else if (format == "cpio") {
        archive_write_set_format_cpio_newc(a);
    } else if (format == "xar") {
        archive_write_set_format_xar(a);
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
            case Entry::sparse:
                archive_entry_set_filetype(x, AE_IFREG);
                // A part of the map past the entry's size is not taken.
                archive_entry_set_size(x, la_int64_t(e.size));
                archive_entry_sparse_add_entry(x, 0, la_int64_t(e.data.size()));
                size = e.data.size();
                break;
        }
        archive_entry_set_size(x, la_int64_t(e.kind == Entry::sparse ? e.size : size));
        if (archive_write_header(a, x) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a));
        if (size)
            archive_write_data(a, e.data.data(), size);
        archive_entry_free(x);
    }
    archive_write_close(a);
    archive_write_free(a);
}

namespace {

// Low byte first, as zip stores numbers; higher bits are dropped. Through put32, 0x04034b50
// becomes the bytes 50 4B 03 04, which begin with "PK".
void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char(v >> 8 & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, std::uint32_t(v));
    put32(out, std::uint32_t(v >> 32));
}

}  // namespace

void make_zip_bomb(const std::string& path, const std::string& name, std::uint64_t mebibytes) {
    // One mebibyte of zeros deflated and flushed to a byte boundary with a
    // fresh dictionary: the same bytes repeated are a valid stream of that
    // many mebibytes.
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
    // what a zip entry holds.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string chunk(1 << 16, '\0');
    std::string end(64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = uInt(chunk.size());
    // The buffer must take the whole flushed output, or the piece could not be repeated. Deflate
    // shrinks zeros about a thousandfold, so one mebibyte needs about 1 KiB of the 64 available.
    deflate(&z, Z_FULL_FLUSH);
    chunk.resize(chunk.size() - z.avail_out);
    z.next_out = reinterpret_cast<Bytef*>(end.data());
    z.avail_out = uInt(end.size());
    // With no input left this yields just the closing block, kept apart because it may stand only
    // once, after the last repeat.
    deflate(&z, Z_FINISH);
    end.resize(end.size() - z.avail_out);
    deflateEnd(&z);

    uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    uLong crc = 0;
    // Combining checksums gives the CRC of the joined data without running through it: each step
    // appends one more mebibyte of zeros.
    for (std::uint64_t i = 0; i < mebibytes; ++i)
        crc = crc32_combine(crc, one, z_off_t(zeros.size()));
    const std::uint64_t expanded = mebibytes << 20;
    const std::uint64_t packed = chunk.size() * mebibytes + end.size();

    // Zip64 sizes in both headers; offsets stay small.
    auto header = [&](bool central) {
        std::string h;
        put32(h, central ? 0x02014b50 : 0x04034b50);
        if (central)
            put16(h, 45);
        put16(h, 45);      // version needed
        put16(h, 0);       // flags
        put16(h, 8);       // deflated
        put16(h, 0);       // time
        put16(h, 0x2821);  // date: 1-1-2000
        put32(h, std::uint32_t(crc));
        // All ones in both size fields send the reader to the Zip64 extra field for the real
        // values.
        put32(h, 0xFFFFFFFF);
        put32(h, 0xFFFFFFFF);
        put16(h, unsigned(name.size()));
        // The extra field takes 2 bytes of id, 2 of length and two sizes of 8 bytes each: 20 in
        // all, of which the length field counts 16.
        put16(h, 20);  // extra field
        if (central) {
            put16(h, 0);  // comment
            put16(h, 0);  // disk
            put16(h, 0);  // internal attributes
            put32(h, 0);  // external attributes
            put32(h, 0);  // offset of the local header
        }
        h += name;
        put16(h, 0x0001);
        put16(h, 16);
        // Here the expanded size comes before the packed one, the reverse of the order in the
        // header proper.
        put64(h, expanded);
        put64(h, packed);
        return h;
    };
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string local = header(false);
    out << local;
    for (std::uint64_t i = 0; i < mebibytes; ++i)
        out << chunk;
    out << end;
    std::string central = header(true);
    out << central;
    std::string eocd;
    put32(eocd, 0x06054b50);
    put16(eocd, 0);
    put16(eocd, 0);
    put16(eocd, 1);
    put16(eocd, 1);
    put32(eocd, std::uint32_t(central.size()));
    // The central directory starts after the local header and the packed data. This field has 32
    // bits, so their sum must stay below 4 GiB.
    put32(eocd, std::uint32_t(local.size() + packed));
    put16(eocd, 0);
    out << eocd;
    // A stream that failed to open or write stays failed, so one check here covers the steps
    // above.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace testsupport
