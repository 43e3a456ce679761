// The plain ZIP writer's bytes, read back record by record: methods, folders
// and empty files, the Zip64 decision on the measured size, offsets and entry
// counts past what 32-bit and 16-bit fields hold (in sparse archives, so no
// gigabytes are written), DOS times, and the failures: a source that is no
// longer a regular file, a size a plain header cannot hold, cancellation and a
// full disk. The peers test every archive made here.
#include "PocletCore/Disk.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/internal/Packer.hpp"

#include "core_support.hpp"
#include "support/support.hpp"
#include "zip_tools.hpp"
#include "zip_view.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using coretest::localTime;
using testsupport::TempDir;
using testsupport::read_file;
using testsupport::write_file;

constexpr std::int64_t k1990 = 631152000;  // 1 January 1990, 00:00:00 UTC

std::uint32_t crcOf(const std::string& s) {
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

Packer::Entry file(const std::string& source, const std::string& name, std::int64_t size, std::uint16_t mode = 0100644) {
    return Packer::Entry{source, name, false, size, mode, k1990};
}

Packer::Entry folder(const std::string& name, std::uint16_t mode = 040755) {
    return Packer::Entry{"", name, true, 0, mode, k1990};
}

// Writes the entries into a new archive at `path`, the file's position and
// the writer's offset starting at `start` (a hole before it, for large offsets).
void writeArchive(const std::string& path, const std::vector<Packer::Entry>& entries, Job& job,
                  std::int64_t start = 0) {
    File out = File::creating(path, "out.zip", 0644);
    if (start > 0) {
        ASSERT_EQ(lseek(out.fd, start, SEEK_SET), start);
    }
    Packer::Writer writer(std::move(out), job, start);
    writer.write(entries);
}

TEST(ZipWriter, FoldersEmptyFilesAndStoredExtensions) {
    TempDir dir;
    const std::string text = std::string(3000, 'x') + "notes";
    write_file(dir / "data", text);
    write_file(dir / "empty", "");
    struct Case {
        Packer::Entry entry;
        std::uint16_t method;
    } cases[] = {
        {folder("docs/", 040750), 0},
        {file(dir / "empty", "docs/empty.txt", 0), 0},
        {file(dir / "data", "photo.JPG", 3005), 0},
        {file(dir / "data", "movie.Mp4", 3005), 0},
        {file(dir / "data", "a.hwpx", 3005), 0},
        {file(dir / "data", "notes.txt", 3005), 8},
        {file(dir / "data", "archive.tar", 3005), 8},
        {file(dir / "data", "README", 3005), 8},
        {file(dir / "data", "jpg.d/.jpg", 3005), 8},  // a leading dot starts no extension
    };
    std::vector<Packer::Entry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    Job job;
    writeArchive(dir / "a.zip", entries, job);

    zipview::Archive zip(dir / "a.zip");
    EXPECT_FALSE(zip.locator());
    EXPECT_EQ(zip.end().entries, std::size(cases));
    std::vector<zipview::Central> central = zip.central();
    ASSERT_EQ(central.size(), std::size(cases));
    std::uint64_t expectedOffset = 0;
    for (std::size_t i = 0; i < central.size(); ++i) {
        const Packer::Entry& e = cases[i].entry;
        const zipview::Central& c = central[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.method, cases[i].method);
        EXPECT_EQ(c.madeBy, 0x0314);
        EXPECT_EQ(c.version, 20);
        EXPECT_EQ(c.flags, 0x0800);
        EXPECT_EQ(c.extraLength, 0);
        EXPECT_EQ(c.external, (std::uint32_t{e.mode} << 16) | (e.isFolder ? 0x10u : 0u));
        EXPECT_EQ(c.offset, expectedOffset);
        std::uint32_t crc = e.size ? crcOf(text) : 0;
        EXPECT_EQ(c.crc, crc);
        EXPECT_EQ(c.size, static_cast<std::uint32_t>(e.size));
        if (cases[i].method == 0) EXPECT_EQ(c.packed, c.size);
        else EXPECT_LT(c.packed, 200u);

        // The local header, rewritten, agrees with the central one.
        zipview::Local l = zip.local(c.offset);
        EXPECT_EQ(l.signature, 0x04034B50u);
        EXPECT_EQ(l.version, 20);
        EXPECT_EQ(l.flags, 0x0800);
        EXPECT_EQ(l.method, c.method);
        EXPECT_EQ(l.time, c.time);
        EXPECT_EQ(l.date, c.date);
        EXPECT_EQ(l.crc, crc);
        EXPECT_EQ(l.packed, c.packed);
        EXPECT_EQ(l.size, c.size);
        EXPECT_EQ(l.name, e.name);
        EXPECT_EQ(l.extraLength, 0);
        expectedOffset = c.offset + 30 + c.nameLength + c.packed;
    }
    EXPECT_EQ(zip.end().offset, expectedOffset);
    EXPECT_EQ(zip.size(), zip.end().offset + zip.end().size + 22);
    ziptools::expectPeersAccept(dir / "a.zip");
}

TEST(ZipWriter, EmptyListIsOnlyTheEndRecord) {
    TempDir dir;
    Job job;
    writeArchive(dir / "a.zip", {}, job);
    const std::string bytes = read_file(dir / "a.zip");
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// Only the measured size decides the layout; the data written is what the
// source holds, so a small file stands in for a huge one.
TEST(ZipWriter, Zip64LocalHeaderOnlyAboveTheMeasuredLimit) {
    TempDir dir;
    const std::string data = "small data standing in for a huge file";
    write_file(dir / "src", data);
    struct Case {
        std::int64_t measured;
        bool zip64;
    } cases[] = {{0xF0000000, false}, {0xF0000001, true}, {0x1'0000'0000, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.measured);
        const std::string path = dir / ("a" + std::to_string(k.measured) + ".zip");
        Job job;
        writeArchive(path, {file(dir / "src", "big.bin", k.measured)}, job);
        zipview::Archive zip(path);
        zipview::Local l = zip.local(0);
        zipview::Central c = zip.central().at(0);
        EXPECT_EQ(l.version, k.zip64 ? 45 : 20);
        EXPECT_EQ(l.crc, crcOf(data));
        if (k.zip64) {
            EXPECT_EQ(l.packed, 0xFFFFFFFFu);
            EXPECT_EQ(l.size, 0xFFFFFFFFu);
            ASSERT_EQ(l.extra.size(), 20u);
            EXPECT_EQ(zipview::le(l.extra, 0, 2), 0x0001u);
            EXPECT_EQ(zipview::le(l.extra, 2, 2), 16u);
            EXPECT_EQ(zipview::le(l.extra, 4, 8), data.size());
            EXPECT_EQ(zipview::le(l.extra, 12, 8), c.packed);
        } else {
            EXPECT_EQ(l.size, data.size());
            EXPECT_EQ(l.extraLength, 0);
        }
        // The central header holds small real sizes plainly, its version
        // following the local header's.
        EXPECT_EQ(c.version, k.zip64 ? 45 : 20);
        EXPECT_EQ(c.madeBy, k.zip64 ? 0x032D : 0x0314);
        EXPECT_EQ(c.size, data.size());
        EXPECT_EQ(c.extraLength, 0);
        ziptools::expectPeersAccept(path);
        TempDir out;
        auto read = ziptools::coreRead(path, out.path());
        ASSERT_EQ(read.count("big.bin"), 1u);
        EXPECT_EQ(read["big.bin"].data, data);
    }
}

// A source that cannot be opened stops the writer after the first writing
// of its local header, which is left as it was laid down.
TEST(ZipWriter, FirstWritingOfTheLocalHeader) {
    TempDir dir;
    for (std::int64_t measured : {std::int64_t{10}, std::int64_t{0xF0000001}}) {
        const std::string path = dir / ("a" + std::to_string(measured) + ".zip");
        Job job;
        try {
            writeArchive(path, {file(dir / "missing", "x.txt", measured)}, job);
            FAIL() << "no error";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::cannotRead("missing"));
        }
        bool zip64 = measured > 0xF0000000;
        std::string expected = std::string("PK\x03\x04", 4) + (zip64 ? "\x2D" : "\x14") + std::string("\0\0\x08\x08\0", 5) +
                               std::string(4, '\0');  // version, flags, method, then time and date
        const std::string bytes = read_file(path);
        ASSERT_EQ(bytes.size(), zip64 ? 55u : 35u);
        EXPECT_EQ(bytes.substr(0, 10), expected.substr(0, 10));
        EXPECT_EQ(bytes.substr(14, 4), std::string(4, '\0'));  // CRC
        EXPECT_EQ(bytes.substr(18, 8), zip64 ? std::string(8, '\xFF') : std::string(8, '\0'));
        EXPECT_EQ(bytes.substr(26, 4), zip64 ? std::string("\x05\0\x14\0", 4) : std::string("\x05\0\0\0", 4));
        EXPECT_EQ(bytes.substr(30, 5), "x.txt");
        if (zip64) {
            EXPECT_EQ(bytes.substr(35), std::string("\x01\0\x10\0", 4) + std::string(16, '\0'));
        }
    }
}

// The archive's first bytes are a hole, so the entries and the directory sit
// past 4 GiB without the disk holding any of it.
TEST(ZipWriter, OffsetsPastFourGiB) {
    TempDir dir;
    write_file(dir / "a", "hello");
    write_file(dir / "b", "world, past four gigabytes");
    // a.jpg takes 30 + 5 + 5 bytes, so b.jpg's header starts at exactly 0xFFFFFFFF.
    const std::int64_t start = 0xFFFFFFFF - 40;
    Job job;
    writeArchive(dir / "big.zip", {file(dir / "a", "a.jpg", 5), file(dir / "b", "b.jpg", 26), folder("c/")}, job,
                 start);
    struct stat st;
    ASSERT_EQ(stat((dir / "big.zip").c_str(), &st), 0);
    if (st.st_blocks * 512 > 16 * 1024 * 1024) GTEST_SKIP() << "this file system keeps no holes";

    zipview::Archive zip(dir / "big.zip");
    std::vector<zipview::Central> c = zip.central();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].offset, static_cast<std::uint32_t>(start));
    EXPECT_EQ(c[0].extraLength, 0);
    EXPECT_EQ(c[0].madeBy, 0x0314);
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        std::uint64_t at = i == 1 ? 0xFFFFFFFFull : 0xFFFFFFFFull + 30 + 5 + 26;
        EXPECT_EQ(c[i].offset, 0xFFFFFFFFu);
        EXPECT_EQ(c[i].madeBy, 0x032D);
        EXPECT_EQ(c[i].version, 45);
        ASSERT_EQ(c[i].extra.size(), 12u);
        EXPECT_EQ(zipview::le(c[i].extra, 0, 2), 0x0001u);
        EXPECT_EQ(zipview::le(c[i].extra, 2, 2), 8u);
        EXPECT_EQ(zipview::le(c[i].extra, 4, 8), at);
        EXPECT_EQ(zip.local(at).name, c[i].name);
        // The local header does not change with the offset.
        EXPECT_EQ(zip.local(at).version, 20);
    }
    ASSERT_TRUE(zip.zip64());
    ASSERT_TRUE(zip.locator());
    const zipview::Zip64End& z = *zip.zip64();
    std::uint64_t directory = 0xFFFFFFFFull + 30 + 5 + 26 + 30 + 2;
    EXPECT_EQ(z.signature, 0x06064B50u);
    EXPECT_EQ(z.rest, 44u);
    EXPECT_EQ(z.madeBy, 0x032D);
    EXPECT_EQ(z.version, 45);
    EXPECT_EQ(z.entriesHere, 3u);
    EXPECT_EQ(z.entries, 3u);
    EXPECT_EQ(z.offset, directory);
    EXPECT_EQ(z.size, 3u * 46 + 5 + 5 + 2 + 2 * 12);
    EXPECT_EQ(zip.locator()->offset, directory + z.size);
    EXPECT_EQ(zip.locator()->disks, 1u);
    EXPECT_EQ(zip.end().offset, 0xFFFFFFFFu);
    EXPECT_EQ(zip.end().size, z.size);
    EXPECT_EQ(zip.end().entries, 3);
    EXPECT_EQ(zip.size(), directory + z.size + 56 + 20 + 22);

    // 7-Zip takes everything before the first local header for foreign data
    // and gives up on an archive that starts past 4 GiB, whoever wrote it.
    ziptools::expectPeersAccept(dir / "big.zip", "7zz");
    REQUIRE_TOOL("unzip");
    testsupport::RunResult r = testsupport::run({"unzip", "-p", dir / "big.zip", "b.jpg"});
    EXPECT_EQ(r.out, "world, past four gigabytes");

    auto read = ziptools::coreRead(dir / "big.zip", dir.path());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read["a.jpg"].data, "hello");
    EXPECT_EQ(read["b.jpg"].data, "world, past four gigabytes");
    EXPECT_EQ(read["b.jpg"].entry.offset, 0xFFFFFFFF);
    EXPECT_TRUE(read["c"].entry.isFolder);
}

TEST(ZipWriter, EntryCountsAroundTheEndRecordLimit) {
    TempDir dir;
    for (std::int64_t count : {65534, 65535}) {
        SCOPED_TRACE(count);
        std::vector<Packer::Entry> entries;
        for (std::int64_t i = 0; i < count; ++i) {
            std::string n = std::to_string(i);
            entries.push_back(folder(std::string(5 - n.size(), '0') + n + "/"));
        }
        const std::string path = dir / (std::to_string(count) + ".zip");
        Job job;
        writeArchive(path, entries, job);
        zipview::Archive zip(path);
        EXPECT_EQ(zip.locator().has_value(), count == 65535);
        std::uint16_t shown = count == 65535 ? 0xFFFF : static_cast<std::uint16_t>(count);
        EXPECT_EQ(zip.end().entries, shown);
        EXPECT_EQ(zip.end().entriesHere, shown);
        EXPECT_EQ(zip.end().offset, static_cast<std::uint32_t>(count * (30 + 6)));
        EXPECT_EQ(zip.end().size, static_cast<std::uint32_t>(count * (46 + 6)));
        if (count == 65535) {
            EXPECT_EQ(zip.zip64()->entries, 65535u);
            EXPECT_EQ(zip.zip64()->offset, zip.end().offset);
            EXPECT_EQ(zip.locator()->offset, std::uint64_t{zip.end().offset} + zip.end().size);
            ziptools::expectPeersAccept(path);
        }
        EXPECT_EQ(zip.central().back().name, entries.back().name);
        EXPECT_EQ(ziptools::coreRead(path, dir.path()).size(), static_cast<std::size_t>(count));
    }
}

TEST(ZipWriter, DosTimesAreLocalAndClamped) {
    struct Case {
        std::int64_t time;
        Packer::records::Dos dos;
    } cases[] = {
        {localTime(1979, 12, 31, 23, 59, 59), {0, 0x0021}},
        {localTime(1980, 1, 1, 0, 0, 0), {0, 0x0021}},
        {localTime(1980, 1, 1, 0, 0, 1), {0, 0x0021}},  // odd seconds round down
        {localTime(2024, 2, 29, 13, 45, 59), {13 * 2048 + 45 * 32 + 29, (44 << 9) | (2 << 5) | 29}},
        {localTime(2107, 12, 31, 23, 59, 58), {23 * 2048 + 59 * 32 + 29, (127 << 9) | (12 << 5) | 31}},
        {localTime(2108, 1, 1, 0, 0, 0), {0, 0x0021}},
        {-1, {0, 0x0021}},
        {INT64_MAX, {0, 0x0021}},  // beyond what the calendar conversion takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(Packer::records::dos(c.time), c.dos);
    }
}

// A plain header has no room for a size of 0xFFFFFFFF or more: that value
// would tell a reader to look for a Zip64 block the header lacks.
TEST(ZipWriter, PlainHeaderRefusesSizesFromTheSentinelOn) {
    struct Case {
        bool zip64;
        std::int64_t packed, size;
        bool fits;
    } cases[] = {
        {false, 0xFFFFFFFE, 0xFFFFFFFE, true},  {false, 10, 0xFFFFFFFF, false},
        {false, 0xFFFFFFFF, 10, false},          {false, 10, 0x1'0000'0000, false},
        {true, 0x1'2345'6789, 0x1'0000'0000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        if (!c.fits) {
            try {
                Packer::records::localHeader("dir/grew.bin", c.zip64, 8, {}, 1, c.packed, c.size);
                ADD_FAILURE() << "no error";
            } catch (const PocletError& e) {
                EXPECT_EQ(e, PocletError::cannotRead("dir/grew.bin"));
            }
            continue;
        }
        Packer::Bytes b = Packer::records::localHeader("dir/grew.bin", c.zip64, 8, {}, 1, c.packed, c.size);
        if (c.zip64) {
            EXPECT_EQ(zipview::le(b.data, 18, 8), 0xFFFFFFFF'FFFFFFFFull);
            EXPECT_EQ(zipview::le(b.data, 30 + 12 + 4, 8), static_cast<std::uint64_t>(c.size));
            EXPECT_EQ(zipview::le(b.data, 30 + 12 + 12, 8), static_cast<std::uint64_t>(c.packed));
        } else {
            EXPECT_EQ(zipview::le(b.data, 18, 4), static_cast<std::uint64_t>(c.packed));
            EXPECT_EQ(zipview::le(b.data, 22, 4), static_cast<std::uint64_t>(c.size));
        }
    }
    // The central header moves each large value into its Zip64 block, in order.
    Packer::Bytes c = Packer::records::centralHeader("n", false, 8, {}, 1, 0xFFFFFFFF, 0x1'0000'0001, 0xFFFFFFFE,
                                                     0100644, false);
    EXPECT_EQ(zipview::le(c.data, 20, 4), 0xFFFFFFFFu);
    EXPECT_EQ(zipview::le(c.data, 24, 4), 0xFFFFFFFFu);
    EXPECT_EQ(zipview::le(c.data, 42, 4), 0xFFFFFFFEu);
    EXPECT_EQ(zipview::le(c.data, 30, 2), 20u);
    EXPECT_EQ(zipview::le(c.data, 47, 2), 0x0001u);
    EXPECT_EQ(zipview::le(c.data, 49, 2), 16u);
    EXPECT_EQ(zipview::le(c.data, 51, 8), 0x1'0000'0001u);
    EXPECT_EQ(zipview::le(c.data, 59, 8), 0xFFFFFFFFu);
}

TEST(ZipWriter, SourceThatIsNoLongerARegularFileIsRefused) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    testsupport::make_dirs(dir / "sub");
    for (const char* source : {"pipe", "sub"}) {
        SCOPED_TRACE(source);
        Job job;
        const std::string path = dir / (std::string(source) + ".zip");
        try {
            // Measured as a file; by now something else stands there.
            writeArchive(path, {file(dir / source, "data.txt", 100)}, job);
            FAIL() << "no error";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::cannotRead(source));
        }
    }
}

TEST(ZipWriter, CancelStopsAfterTheChunkBeingRead) {
    TempDir dir;
    write_file(dir / "big", randomBytes(3 * 262144, 1));
    Job job;
    job.setTotal(3 * 262144);
    job.cancel();
    try {
        writeArchive(dir / "a.zip", {file(dir / "big", "big.bin", 3 * 262144)}, job);
        FAIL() << "no error";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::cancelled());
    }
    EXPECT_DOUBLE_EQ(job.fraction(), 1.0 / 3.0);  // one chunk of the three was read
}

TEST(ZipWriter, DeflatedAndStoredDataRoundTrip) {
    TempDir dir;
    // Random data deflates to more than one output buffer per input chunk.
    const std::string noise = randomBytes(1'100'000, 2);
    std::string text;
    while (text.size() < 900'000) text += "line " + std::to_string(text.size()) + " of a long text\n";
    write_file(dir / "noise", noise);
    write_file(dir / "text", text);
    Job job;
    job.setTotal(static_cast<std::int64_t>(2 * noise.size() + text.size()));
    writeArchive(dir / "a.zip",
                 {file(dir / "noise", "noise.bin", static_cast<std::int64_t>(noise.size())),
                  file(dir / "noise", "noise.png", static_cast<std::int64_t>(noise.size())),
                  file(dir / "text", "text.txt", static_cast<std::int64_t>(text.size()))},
                 job);
    EXPECT_DOUBLE_EQ(job.fraction(), 1.0);
    ziptools::expectPeersAccept(dir / "a.zip");
    zipview::Archive zip(dir / "a.zip");
    std::vector<zipview::Central> c = zip.central();
    EXPECT_EQ(c[0].method, 8);
    EXPECT_EQ(c[1].method, 0);
    EXPECT_LT(c[2].packed, text.size() / 4);
    REQUIRE_TOOL("unzip");
    for (const char* name : {"noise.bin", "noise.png", "text.txt"}) {
        testsupport::RunResult r = testsupport::run({"unzip", "-p", dir / "a.zip", name});
        EXPECT_TRUE(r.out == (name[0] == 't' ? text : noise)) << name;
    }
}

TEST(ZipWriter, FullDiskIsNoSpace) {
    testsupport::SmallFs fs(128 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir src;
    write_file(src / "big", randomBytes(256 * 1024, 3));
    std::vector<Packer::Entry> folders;  // their headers fit, the directory does not
    for (int i = 0; i < 350; ++i) folders.push_back(folder(std::to_string(1000 + i) + std::string(196, 'f') + "/"));
    struct Case {
        const char* what;
        std::vector<Packer::Entry> entries;
    } cases[] = {
        {"data", {file(src / "big", "big.jpg", 256 * 1024)}},
        {"directory", folders},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = fs.path() + "/" + c.what + ".zip";
        Job job;
        try {
            writeArchive(path, c.entries, job);
            FAIL() << "no error";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::noSpace());
        }
        if (std::string(c.what) == "directory") {
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_GE(st.st_size, 350 * (30 + 201));  // every local header went in
        }
        unlink(path.c_str());
    }
}


// Each deflated entry: whether its data is the one stream zlib makes of the
// whole file at level 6, or (for the names given) how its size compares.
const char* kStreams = R"(
import struct, sys, zipfile, zlib
p, blocked = sys.argv[1], set(sys.argv[2:])
d = open(p, 'rb').read()
z = zipfile.ZipFile(p)
for i in z.infolist():
    if i.compress_type != 8: continue
    n, e = struct.unpack_from('<HH', d, i.header_offset + 26)
    at = i.header_offset + 30 + n + e
    raw = d[at:at + i.compress_size]
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
    one = c.compress(z.read(i)) + c.flush()
    if i.filename in blocked: print(i.filename, 'within 1%' if len(raw) <= len(one) * 1.01 else 'larger')
    else: print(i.filename, 'one stream' if raw == one else 'differs')
)";

// Workers compress ahead of the writer: any number of them gives the same
// archive, each entry below the block size keeps the stream a single pass
// makes, and a large file's blocks join into one stream every peer reads.
TEST(ZipWriter, WorkersWriteTheArchiveOneThreadWrites) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    std::string text;
    while (text.size() < 3'500'000) text += "row " + std::to_string(text.size() % 7919) + " of a table, in words\n";
    const std::string noise = randomBytes(600'000, 4);
    write_file(dir / "text", text);
    write_file(dir / "noise", noise);
    write_file(dir / "two", text.substr(0, 2 * Packer::kBlock));  // ends on a block boundary
    write_file(dir / "tiny", "tiny");
    write_file(dir / "empty", "");
    const std::int64_t large = Packer::kBlocksFrom + 1;  // only the measured size picks blocks
    const std::vector<Packer::Entry> entries{
        folder("d/"),
        file(dir / "text", "d/text.txt", static_cast<std::int64_t>(text.size())),
        file(dir / "noise", "noise.bin", static_cast<std::int64_t>(noise.size())),
        file(dir / "noise", "noise.jpg", static_cast<std::int64_t>(noise.size())),
        file(dir / "text", "large.txt", large),
        file(dir / "two", "two.txt", large),
        file(dir / "tiny", "tiny.txt", large),
        file(dir / "empty", "empty.txt", large),
        file(dir / "tiny", "after.txt", 4),
    };
    std::int64_t total = 0;
    for (const Packer::Entry& e : entries) total += e.size;

    std::string first;
    for (unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(threads);
        const std::string path = dir / ("t" + std::to_string(threads) + ".zip");
        Job job;
        job.setTotal(total);
        File out = File::creating(path, "out.zip", 0644);
        Packer::Writer(std::move(out), job, 0, threads).write(entries);
        if (first.empty()) first = read_file(path);
        else EXPECT_TRUE(read_file(path) == first) << "the archive depends on the number of workers";
    }
    const std::string archive = dir / "t1.zip";
    ziptools::expectPeersAccept(archive);

    testsupport::RunResult r = testsupport::run(
        {"python3", "-c", kStreams, archive, "large.txt", "two.txt", "tiny.txt", "empty.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "d/text.txt one stream\nnoise.bin one stream\nlarge.txt within 1%\ntwo.txt within 1%\n"
              "tiny.txt within 1%\nempty.txt within 1%\nafter.txt one stream\n");

    const std::map<std::string, std::string> expected{
        {"d/text.txt", text}, {"noise.bin", noise},   {"noise.jpg", noise}, {"large.txt", text},
        {"two.txt", text.substr(0, 2 * Packer::kBlock)}, {"tiny.txt", "tiny"}, {"empty.txt", ""},
        {"after.txt", "tiny"},
    };
    auto read = ziptools::coreRead(archive, dir.path());
    for (const auto& [name, data] : expected) EXPECT_TRUE(read[name].data == data) << name;
    REQUIRE_TOOL("bsdtar");
    for (const auto& [name, data] : expected) {
        testsupport::RunResult x = testsupport::run({"bsdtar", "-xOf", archive, name});
        EXPECT_EQ(x.status, 0) << name << x.err;
        EXPECT_TRUE(x.out == data) << name;
    }
}

// A file that has grown since it was measured holds more than its share of
// what runs ahead; its worker then waits for the writer instead of holding
// it all, and the entries after it still come out whole and in order.
TEST(ZipWriter, FileThatGrewWaitsForTheWriter) {
    TempDir dir;
    const std::string grown = randomBytes(3 * 1024 * 1024, 5);
    write_file(dir / "grown", grown);
    write_file(dir / "small", "small");
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const std::string path = dir / ("g" + std::to_string(threads) + ".zip");
        std::vector<Packer::Entry> entries{file(dir / "grown", "grown.bin", 10), file(dir / "grown", "grown.mp4", 10)};
        for (int i = 0; i < 20; ++i) entries.push_back(file(dir / "small", "s" + std::to_string(i) + ".txt", 5));
        Job job;
        File out = File::creating(path, "out.zip", 0644);
        Packer::Writer(std::move(out), job, 0, threads).write(entries);
        TempDir into;
        auto read = ziptools::coreRead(path, into.path());
        ASSERT_EQ(read.size(), entries.size());
        EXPECT_TRUE(read["grown.bin"].data == grown);
        EXPECT_TRUE(read["grown.mp4"].data == grown);
        EXPECT_EQ(read["s19.txt"].data, "small");
        EXPECT_EQ(zipview::Archive(path).central().back().name, "s19.txt");
    }
}

// However far ahead the workers are, the failure the writer reports is that
// of the first failing entry, after everything before it was written and the
// failing entry's header was laid down.
TEST(ZipWriter, FailuresComeInArchiveOrder) {
    TempDir dir;
    write_file(dir / "ok", std::string(100'000, 'o'));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::vector<Packer::Entry> entries;
        PocletError error;
    } cases[] = {
        {"missing after a good one",
         {file(dir / "ok", "ok.txt", 100'000), file(dir / "gone", "gone.txt", 10), file(dir / "pipe", "p.txt", 10)},
         PocletError::cannotRead("gone")},
        {"pipe before missing", {file(dir / "ok", "ok.txt", 100'000), file(dir / "pipe", "p.txt", 10),
                                 file(dir / "gone", "gone.txt", 10)},
         PocletError::cannotRead("pipe")},
        {"large missing", {file(dir / "ok", "ok.txt", 100'000), file(dir / "gone", "gone.txt", Packer::kBlocksFrom + 1),
                           file(dir / "pipe", "p.txt", 10)},
         PocletError::cannotRead("gone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 5; ++round) {
            const std::string path = dir / "a.zip";
            unlink(path.c_str());
            Job job;
            File out = File::creating(path, "out.zip", 0644);
            try {
                Packer::Writer(std::move(out), job, 0, 8).write(c.entries);
                ADD_FAILURE() << "no error";
            } catch (const PocletError& e) {
                EXPECT_EQ(e, c.error);
            }
            // The good entry whole, its header rewritten, then the failing
            // entry's first header (both names are 8 bytes or less, no extra).
            const std::string bytes = read_file(path);
            ASSERT_GE(bytes.size(), 36u);
            std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 36);
            EXPECT_EQ(bytes.substr(30, 6), "ok.txt");
            EXPECT_EQ(zipview::le(head, 14, 4), crcOf(std::string(100'000, 'o')));
            const std::size_t next = 36 + zipview::le(head, 18, 4);
            const std::string& failing = c.entries[1].name;
            ASSERT_EQ(bytes.size(), next + 30 + failing.size() + (c.entries[1].size > Packer::kZip64Size ? 20 : 0));
            EXPECT_EQ(bytes.substr(next + 30, failing.size()), failing);
        }
    }
}

// A cancel before a large file's first block: the block's first read sees it.
TEST(ZipWriter, CancelStopsALargeFileAfterItsFirstRead) {
    TempDir dir;
    write_file(dir / "big", std::string(3 * 262144, 'b'));
    Job job;
    job.setTotal(Packer::kBlocksFrom + 1);
    job.cancel();
    try {
        writeArchive(dir / "a.zip", {file(dir / "big", "big.txt", Packer::kBlocksFrom + 1)}, job);
        FAIL() << "no error";
    } catch (const PocletError& e) {
        EXPECT_EQ(e, PocletError::cancelled());
    }
    EXPECT_DOUBLE_EQ(job.fraction(), 262144.0 / static_cast<double>(Packer::kBlocksFrom + 1));
}

}  // namespace
