// The AES ZIP writer on its own: the Zip64 fields of a large-file entry, and
// offsets past 4 GiB (the archive written after a sparse prefix, which 7zz
// will not open), read back by python3's zipfile and tested by 7zz.
#include "zip/writer.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

using testsupport::TempDir;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes one folder and two files, "big" with the large-file option.
void write_archive(io::File& file) {
    auto writer = zipfmt::ZipWriter::create(file, "pw");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_folder("dir"));
    ASSERT_TRUE(writer->start_file("big", true));
    ASSERT_TRUE(io::write_all(*writer, bytes("large-file entry")));
    ASSERT_TRUE(writer->finish_file());
    ASSERT_TRUE(writer->start_file("small", false));
    ASSERT_TRUE(io::write_all(*writer, bytes("small entry")));
    ASSERT_TRUE(writer->finish());
}

// Per entry: name, whether the local header carries sizes 0xFFFFFFFF with a
// Zip64 extra holding the real ones, and the sizes python3 reads.
const char* kLocalZip64 = R"(
import struct, sys, zipfile
p = sys.argv[1]
d = open(p, 'rb')
for i in zipfile.ZipFile(p).infolist():
    d.seek(i.header_offset)
    h = d.read(30)
    csize, usize, n, e = struct.unpack_from('<IIHH', h, 18)
    d.seek(n, 1)
    extra = d.read(e)
    z64 = extra[:4] == b'\x01\x00\x10\x00' and struct.unpack_from('<QQ', extra, 4) == (i.file_size, i.compress_size)
    print(i.filename, csize == usize == 0xFFFFFFFF and z64, i.file_size, i.header_offset > 0xFFFFFFFF)
)";

TEST(ZipWriterTest, LargeFileEntriesCarryZip64Fields) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    {
        auto file = io::File::open(dir / "a.zip", O_RDWR | O_CREAT | O_EXCL);
        ASSERT_TRUE(file);
        write_archive(*file);
    }
    auto r = testsupport::run({"python3", "-c", kLocalZip64, dir / "a.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dir/ False 0 False\nbig True 16 False\nsmall False 11 False\n");
    auto t = testsupport::run({"7zz", "t", "-bd", "-ppw", dir / "a.zip"});
    EXPECT_EQ(t.status, 0) << t.out;
}

TEST(ZipWriterTest, OffsetsPastFourGiB) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    {
        auto file = io::File::open(dir / "far.zip", O_RDWR | O_CREAT | O_EXCL);
        ASSERT_TRUE(file);
        // A hole, so the test costs no disk space.
        constexpr off_t kPrefix = 0x120000000;  // 4.5 GiB
        if (::ftruncate(file->fd(), kPrefix) != 0) GTEST_SKIP() << "no sparse files here";
        ASSERT_TRUE(file->seek(io::Whence::End, 0));
        write_archive(*file);
    }
    auto r = testsupport::run({"python3", "-c", kLocalZip64, dir / "far.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each local header was found at its Zip64 offset and holds its sizes.
    EXPECT_EQ(r.out, "dir/ False 0 True\nbig True 16 True\nsmall False 11 True\n");
}

}  // namespace
