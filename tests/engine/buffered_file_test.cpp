/*
 * Checks the CRC routine against zlib and BufferedFile against the bytes that end up on disk. A
 * BufferedFile keeps a window of the file in memory, writes it back by halves or when a seek
 * leaves it, and with a window of 0 works unbuffered. The tests look at the disk between calls to
 * see when pending data goes out, make the system refuse seeks through a TestEnv, and finally run
 * random operations side by side with an in-memory model. Final contents are compared after close,
 * since data may be pending until then.
 */
#include "engine/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include <zlib.h>

#include "engine/crc32.h"
#include "tests/support/support.h"
#include "tests/support/system_env.h"
#include "tests/support/test_env.h"

using testsupport::Bytes;
using testsupport::read_bytes;
using testsupport::TempDir;
using testsupport::write_bytes;
using weld::BufferedFile;

namespace {

Bytes record(std::size_t n, std::uint8_t fill) {
    return Bytes(n, fill);
}

// The i / 256 term keeps neighbouring blocks apart: 7 * 256 is 0 modulo 256, so without it the
// bytes would repeat every 256 and a read from the wrong window offset could pass. With it, byte 0
// is 0 and byte 2048 is 8.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + i / 256);
    return b;
}

std::uint32_t zlib_crc(const Bytes& b) {
    return std::uint32_t(crc32_z(0, b.data(), b.size()));
}

TEST(Crc32, IsZlibsInPiecesOfAnySize) {
    std::mt19937 rng(5);
    for (std::size_t size : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 1000u, 4096u, 100003u}) {
        Bytes b(size);
        for (auto& x : b)
            x = std::uint8_t(rng());
        std::uint32_t crc = 0;
        // Pieces of 1 to 300 bytes, cut to what is left; for size 0 the loop is skipped and the
        // CRC stays 0.
        for (std::size_t at = 0; at < size;) {
            std::size_t n = std::min<std::size_t>(size - at, 1 + rng() % 300);
            crc = weld::crc32_update(crc, b.data() + at, n);
            at += n;
        }
        EXPECT_EQ(crc, zlib_crc(b)) << size;
        EXPECT_EQ(weld::crc32_update(0, b.data(), size), zlib_crc(b)) << size;
    }
    // Long runs (where the processor may fold 256 bytes at a time) from any
    // start, after any CRC, with every kind of tail.
    Bytes b(70000);
    for (auto& x : b)
        x = std::uint8_t(rng());
    // The longest run, 65791 bytes from offset 17, ends at 65808 and so stays inside the
    // 70000-byte buffer.
    for (std::size_t size : {1024u, 1025u, 1279u, 1280u, 2047u, 65536u + 255u})
        for (std::size_t at : {0u, 1u, 3u, 17u}) {
            const auto* p = b.data() + at;
            // The CRC of the bytes ahead of the run, so that the update starts from a value other
            // than 0 wherever there are any.
            const std::uint32_t before = std::uint32_t(crc32_z(0, b.data(), at));
            EXPECT_EQ(weld::crc32_update(before, p, size), std::uint32_t(crc32_z(before, p, size)))
                << size << " from " << at;
        }
}

// The digest of what is written from the start to the end, in order, as it
// goes by: none once a write goes anywhere else.
TEST(BufferedFile, WrittenDigestIsTheFilesOwn) {
    TempDir t;
    const Bytes data = pattern(300000);
    for (int window : {0, 1024, weld::kSequentialWindow}) {
        BufferedFile f(testsupport::system_env());
        ASSERT_TRUE(f.open(t.file("OUT"), BufferedFile::create_truncate, window));
        f.hash_writes();
        std::mt19937 rng{std::uint32_t(window)};
        // Pieces of up to 70000 bytes, so that single writes both smaller and larger than the
        // 1024-byte window occur.
        for (std::size_t at = 0; at < data.size();) {
            std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % 70000);
            f.write(data.data() + at, n);
            at += n;
        }
        f.seek(f.tell());  // where it is: still in order
        auto digest = f.written_digest();
        ASSERT_TRUE(f.close());
        ASSERT_TRUE(digest) << window;
        EXPECT_EQ(digest->size, (long long)data.size()) << window;
        // The digest was taken before the close, yet it must match the file as read back
        // afterwards.
        EXPECT_EQ(digest->crc, zlib_crc(read_bytes(t.file("OUT")))) << window;
    }
    struct Case {
        const char* name;
        std::function<void(BufferedFile&)> stray;
    };
    // Both start after 1000 bytes in order: one goes back to 128, the other writes at 1010 and
    // leaves 10 bytes unwritten.
    const Case strays[] = {
        {"a block written over", [](BufferedFile& f) { f.seek(128), f.write("x", 1); }},
        {"a gap left", [](BufferedFile& f) { f.seek(f.tell() + 10), f.write("x", 1); }},
    };
    for (const Case& c : strays) {
        BufferedFile f(testsupport::system_env());
        ASSERT_TRUE(f.open(t.file("OUT"), BufferedFile::create_truncate, weld::kSequentialWindow));
        f.hash_writes();
        f.write(data.data(), 1000);
        c.stray(f);
        EXPECT_FALSE(f.written_digest()) << c.name;
    }
    // A file with bytes from before: only what is written from its start.
    write_bytes(t.file("OLD"), data);
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(t.file("OLD"), BufferedFile::read_write, weld::kSequentialWindow));
    f.hash_writes();
    f.write(data.data(), 1000);
    // The 1000 bytes went in order from the start, but 299000 older bytes still follow them, so
    // their digest would not be the file's.
    EXPECT_FALSE(f.written_digest());
}

TEST(BufferedFile, HalfBufferWriteBehindOnNewFile) {
    TempDir t;
    std::string path = t.file("OUT.DAT");
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(path, BufferedFile::create_truncate, 4096));
    // Sixteen records fill the first half of the window, 2048 bytes; the seventeenth sends that
    // half to disk and stays pending itself.
    for (int i = 0; i < 17; ++i)
        f.write(record(128, std::uint8_t(i)).data(), 128);
    EXPECT_EQ(read_bytes(path).size(), 2048u);  // first half on disk
    EXPECT_EQ(f.dirty(), 128u);                 // one record pending
    for (int i = 17; i < 40; ++i)
        f.write(record(128, std::uint8_t(i)).data(), 128);
    // 40 * 128 = 5120, which is beyond the 4096-byte window, so the window has had to move on
    // while writing.
    EXPECT_EQ(f.tell(), 5120);
    ASSERT_TRUE(f.close());
    Bytes disk = read_bytes(path);
    ASSERT_EQ(disk.size(), 5120u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(disk[std::size_t(i) * 128 + 5], i) << "record " << i;
}

TEST(BufferedFile, TellCountsPendingBytes) {
    TempDir t;
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(t.file("A"), BufferedFile::create_truncate, 4096));
    for (int i = 0; i < 3; ++i)
        f.write(record(128, 1).data(), 128);
    EXPECT_EQ(f.tell(), 384);
}

// Reads of fixed-size records from files of various sizes: whole records
// only, never a partial one at the end (in buffered and unbuffered files).
TEST(BufferedFile, PartialRecordAtEndIsNeverReturned) {
    // The remainders are chosen at the edges: 4096 + 127 is one byte short of a 33rd record, and
    // 4100 / 5 gives 820 whole records, one of them lying across the window's end at 4096.
    struct Case {
        std::size_t file_size, record, window;
        int whole_records;
    } cases[] = {
        {300, 128, 4096, 2},         {4096 + 1, 128, 4096, 32}, {4096 + 127, 128, 4096, 32},
        {8192 + 100, 128, 4096, 64}, {300, 128, 0, 2},          {12, 5, 4096, 2},
        {4100, 5, 4096, 820},        {0, 128, 4096, 0},
    };
    for (const Case& c : cases) {
        TempDir t;
        std::string path = t.file("IN.DAT");
        Bytes data = pattern(c.file_size);
        write_bytes(path, data);
        BufferedFile f(testsupport::system_env());
        ASSERT_TRUE(f.open(path, BufferedFile::read_only, int(c.window)));
        Bytes buf(c.record);
        int n = 0;
        while (f.read(buf.data(), c.record) == long(c.record)) {
            ASSERT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + long(n * c.record)))
                << "size " << c.file_size << " record " << n;
            ++n;
        }
        EXPECT_EQ(n, c.whole_records) << "size " << c.file_size << " window " << c.window;
        // Asking again at the partial tail still gives 0, not the bytes left over.
        EXPECT_EQ(f.read(buf.data(), c.record), 0);
    }
}

// An 8192-byte file of known bytes, open for reading and writing.
struct PatternFile {
    // Declared first because path is built from it, and members are initialised in order of
    // declaration.
    TempDir t;
    std::string path = t.file("M.DAT");
    Bytes data = pattern(8192);
    BufferedFile file{testsupport::system_env()};
    // ASSERT macros cannot be used in a constructor, so the tests that use this check is_open()
    // themselves.
    PatternFile() {
        write_bytes(path, data);
        file.open(path, BufferedFile::read_write, 4096);
    }
};

TEST(BufferedFile, RewriteOfHeaderAcrossWindowMiddleReachesFile) {
    PatternFile p;
    std::string& path = p.path;
    Bytes& data = p.data;
    BufferedFile& f = p.file;
    ASSERT_TRUE(f.is_open());
    Bytes buf(128);
    ASSERT_EQ(f.seek(2000), 2000);  // header from 2000 to 2128 straddles 2048
    ASSERT_EQ(f.read(buf.data(), 128), 128);
    ASSERT_EQ(f.seek(2000), 2000);
    // The first and last byte of the header change, one on each side of 2048, so both halves have
    // to be written back. Comparing the whole file shows that nothing else moved.
    buf[0] = 0xAA;
    buf[127] = 0xBB;
    f.write(buf.data(), 128);
    ASSERT_TRUE(f.close());
    Bytes disk = read_bytes(path);
    data[2000] = 0xAA;
    data[2127] = 0xBB;
    EXPECT_EQ(disk, data);
}

TEST(BufferedFile, SeekIntoSecondHalfWritesBackAndMovesWindowUp) {
    PatternFile p;
    std::string& path = p.path;
    Bytes& data = p.data;
    BufferedFile& f = p.file;
    ASSERT_TRUE(f.is_open());
    Bytes buf(128);
    ASSERT_EQ(f.read(buf.data(), 128), 128);
    // Going back after the read makes the write land in a window that is already loaded, where it
    // stays pending.
    ASSERT_EQ(f.seek(0), 0);
    Bytes changed(128, 0x11);
    f.write(changed.data(), 128);
    EXPECT_EQ(f.dirty(), 128u);
    ASSERT_EQ(f.seek(3000), 3000);
    // 3000 lies in the second half of the window at 0, so the window moves up by half its size,
    // and the pending 128 bytes must reach the disk before their half is given up.
    EXPECT_EQ(f.window_pos(), 2048);
    EXPECT_EQ(f.dirty(), 0u);
    EXPECT_EQ(read_bytes(path)[0], 0x11);  // written back by the move
    ASSERT_EQ(f.read(buf.data(), 128), 128);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 3000));
}

TEST(BufferedFile, SeekWhileStreamingWritesDataFirst) {
    TempDir t;
    std::string path = t.file("S.DAT");
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(path, BufferedFile::create_truncate, 4096));
    f.write(record(300, 0x22).data(), 300);
    // 300 bytes are less than half the window, so nothing has been written yet.
    EXPECT_EQ(read_bytes(path).size(), 0u);
    ASSERT_EQ(f.seek(100), 100);
    EXPECT_EQ(read_bytes(path).size(), 300u);
    // Covers bytes 100 to 109, so 99 and 110 must keep the first fill.
    f.write(record(10, 0x33).data(), 10);
    ASSERT_TRUE(f.close());
    Bytes disk = read_bytes(path);
    EXPECT_EQ(disk[99], 0x22);
    EXPECT_EQ(disk[100], 0x33);
    EXPECT_EQ(disk[110], 0x22);
}

TEST(BufferedFile, FiveByteRecordsAcrossTheWindowEnd) {
    TempDir t;
    std::string path = t.file("I.NDX");
    Bytes data = pattern(5 * 2000);
    write_bytes(path, data);
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(path, BufferedFile::read_only, 4096));
    Bytes buf(5);
    // 4096 is no multiple of 5: record 819 takes bytes 4095 to 4099 and has to come back whole
    // across the window's end.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(f.read(buf.data(), 5), 5) << i;
        ASSERT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + i * 5)) << i;
    }
    // True straight after the last full record, with no failing read needed first.
    EXPECT_TRUE(f.eof());
}

TEST(BufferedFile, WriteLargerThanWindowGoesWhole) {
    TempDir t;
    std::string path = t.file("BIG.KRD");
    Bytes data = pattern(5000);
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(path, BufferedFile::create_read_write, 2048));
    f.write(data.data(), data.size());
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_bytes(path), data);
}

// A seek outside the window moves the handle only at the next read or
// write-back: when the system refuses that move, the read fails and the
// write is reported at the close, and no byte is read from or written to the
// place the handle was left at.
TEST(BufferedFile, RefusedSeekFailsTheNextReadOrWrite) {
    using Op = testsupport::TestEnv::Op;
    TempDir t;
    std::string path = t.file("M.DAT");
    Bytes data = pattern(20000);
    write_bytes(path, data);
    for (auto mode : {BufferedFile::read_only, BufferedFile::read_write}) {
        testsupport::TestEnv env;
        BufferedFile f(env);
        ASSERT_TRUE(f.open(path, mode, 4096));
        Bytes buf(128);
        ASSERT_EQ(f.read(buf.data(), 128), 128);
        // Armed after the first read, so the window at 0 is loaded and the handle has a known old
        // place.
        env.fail(Op::seek, "M.DAT", 1, EIO, true);  // from now on
        // 10000 is outside the window, yet the seek itself reports success, because the handle has
        // not been moved yet.
        ASSERT_EQ(f.seek(10000), 10000);
        if (mode == BufferedFile::read_only) {
            EXPECT_EQ(f.read(buf.data(), 128), -1);
            // Starts at 1 so that the 0 below proves the failing call set it.
            std::size_t got = 1;
            EXPECT_EQ(f.peek_read(128, got), nullptr);
            EXPECT_EQ(got, 0u);
            f.close();
        } else {
            Bytes changed(128, 0x5A);
            // The write goes into the buffer; its failure shows at the close, with the errno kept
            // in error().
            f.write(changed.data(), changed.size());
            EXPECT_FALSE(f.close());
            EXPECT_EQ(f.error(), EIO);
        }
    }
    // Unchanged after both modes: the 0x5A block was not written at the old position.
    EXPECT_EQ(read_bytes(path), data);
}

// Long random sequences of read, peek_read, write, seek, tell and eof against
// a plain in-memory model: every read and the final contents must agree.
void run_against_model(int window, unsigned seed, int steps) {
    TempDir t;
    std::string path = t.file("R.DAT");
    std::mt19937 rng(seed);
    // The starting size runs from 0 to just under 9000 or three windows, whichever is more, so
    // files both inside one window and across several turn up.
    Bytes model = pattern(std::size_t(rng() % unsigned(std::max(9000, 3 * window))));
    write_bytes(path, model);
    BufferedFile f(testsupport::system_env());
    ASSERT_TRUE(f.open(path, BufferedFile::read_write, window));
    std::size_t pos = 0;
    // Half the window is the most peek_read hands out at once, so larger requests would not match
    // the model's count.
    std::size_t max_n = window ? std::size_t(window) / 2 : 2048;
    const std::size_t sizes[] = {1, 5, 16, 128, 128, 128, 300, max_n};
    for (int step = 0; step < steps; ++step) {
        // Of ten values, 0 to 2 read, 3 peeks, 4 to 6 write, 7 and 8 seek, and 9 checks position,
        // end and length. The test for 3 has to come before the one for below 4.
        int op = int(rng() % 10);
        std::size_t n = sizes[rng() % 8];
        if (n > max_n)
            n = max_n;
        if (op == 3) {
            // The bytes where the window holds them: as many as asked, up to
            // half the window and the end of the file.
            std::size_t got = 99;
            const std::uint8_t* p = f.peek_read(n, got);
            // Without a window there is nothing to point into, and neither the file's position nor
            // the model's moves.
            if (window == 0) {
                ASSERT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr) << "step " << step;
            // A seek may have left pos past the end, where the unsigned subtraction would wrap.
            std::size_t left = pos < model.size() ? model.size() - pos : 0;
            ASSERT_EQ(got, std::min(n, left)) << "step " << step << " pos " << pos;
            if (got > 0) {
                ASSERT_TRUE(std::equal(p, p + got, model.begin() + long(pos))) << "step " << step;
            }
            // A peek moves the position by what it returned, which may be less than asked for; a
            // read is all or nothing.
            pos += got;
        } else if (op < 4) {
            Bytes buf(n, 0xEE);
            long r = f.read(buf.data(), n);
            if (pos + n <= model.size()) {
                ASSERT_EQ(r, long(n)) << "step " << step << " pos " << pos;
                ASSERT_TRUE(std::equal(buf.begin(), buf.end(), model.begin() + long(pos)))
                    << "step " << step << " pos " << pos << " n " << n;
                pos += n;
            } else {
                // A read that does not fit returns 0 and leaves the position alone, so pos stays
                // too.
                ASSERT_EQ(r, 0) << "step " << step;
            }
        } else if (op < 7) {
            Bytes buf(n);
            for (auto& b : buf)
                b = std::uint8_t(rng());
            ASSERT_EQ(f.write(buf.data(), n), long(n));
            // A write beyond the end fills the gap with zeros: at size 100, 16 bytes at 150 make
            // 166, with 100 to 149 zero.
            if (pos + n > model.size())
                model.resize(pos + n, 0);
            std::copy(buf.begin(), buf.end(), model.begin() + long(pos));
            pos += n;
        } else if (op < 9) {
            // Targets reach up to 199 bytes past the end, to exercise reads there and writes that
            // leave a gap.
            std::size_t target = model.empty() ? 0 : rng() % (model.size() + 200);
            if (rng() % 3 == 0 && pos >= 128)
                target = pos - 128;  // go back one record, the engine's habit
            ASSERT_EQ(f.seek(long(target)), long(target));
            pos = target;
        } else {
            ASSERT_EQ(f.tell(), long(pos)) << "step " << step;
            ASSERT_EQ(f.eof(), pos >= model.size()) << "step " << step;
            // The length must include bytes that are still pending in the window.
            ASSERT_EQ(f.length(), (long long)model.size()) << "step " << step;
        }
    }
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_bytes(path), model) << "seed " << seed;
}

TEST(BufferedFile, AgreesWithInMemoryModel) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (int window : {weld::kSequentialWindow, 4096, 2048, 0}) {
            SCOPED_TRACE("window " + std::to_string(window) + " seed " + std::to_string(seed));
            run_against_model(window, seed, 3000);
            // An ASSERT in the helper returns from the helper alone; this stops the loops at the
            // first failing pair, which SCOPED_TRACE names.
            if (HasFatalFailure())
                return;
        }
    }
}

}  // namespace
