// Hand-assembled archives, each byte traced to its field, with the answers
// the reader must give. They guard against the test writer and the reader
// sharing one misreading of the format.
#include <gtest/gtest.h>

#include "egg/archive.hpp"
#include "egg/volume.hpp"
#include "egg_support.hpp"
#include "support/support.hpp"

namespace {

namespace w = testsupport::egg;

const char* const kStoredFile =
    "45474741"            // archive header signature "EGGA"
    "0001"                // version 0x0100
    "78563412"            // header id 0x12345678
    "00000000"            // reserved
    "2282e208"            // end of the prefix headers
    "e390850a"            // file header
    "00000000"            // file id 0
    "0500000000000000"    // file length 5
    "ac91850a" "00" "0500" "612e747874"  // filename header: flag 0, size 5, "a.txt"
    "0b95862c" "00" "0900" "80245dd68223da01" "20"  // Windows information: size 9, FILETIME, attribute 0x20
    "2282e208"            // end of the file's sub-headers
    "130cb502"            // block header
    "00"                  // method: store
    "00"                  // hint
    "05000000"            // uncompressed size 5
    "05000000"            // compressed size 5
    "86a61036"            // CRC-32 of "hello"
    "2282e208"            // end of the block header
    "68656c6c6f"          // "hello"
    "2282e208";           // end of the archive

TEST(GoldenArchive, StoredFileWithWindowsTime) {
    const std::string bytes = w::from_hex(kStoredFile);
    auto r = eggtest::parse(bytes);
    ASSERT_TRUE(r) << eggtest::render(r);
    EXPECT_EQ(r->header_id, 0x12345678u);
    ASSERT_EQ(r->entries.size(), 1u);
    const auto& e = r->entries[0];
    EXPECT_EQ(e.name, "a.txt");
    EXPECT_EQ(e.file_id, 0u);
    EXPECT_EQ(e.file_length, 5u);
    EXPECT_EQ(e.attributes, 0x20);
    EXPECT_EQ(e.mtime, 133458183810000000u);
    ASSERT_EQ(e.blocks.size(), 1u);
    EXPECT_EQ(e.blocks[0], (egg::EggBlock{88, 5, 5, 0x3610a686, egg::CompressionMethod::store, 0}));
    EXPECT_EQ(eggtest::stored_data(*r->reader, e), "hello");

    // The test writer must produce these very bytes from the same description.
    w::Archive a;
    a.header_id = 0x12345678;
    a.entries.push_back(w::file("a.txt", "hello"));
    a.entries[0].windows = w::WindowsInfo{133458183810000000u, 0x20};
    EXPECT_EQ(w::to_hex(w::write(a)), w::to_hex(bytes));
}

const char* const kFolderAndEncryptedChild =
    "45474741" "0001" "d4c3b2a1" "00000000"  // archive header, id 0xA1B2C3D4
    "a844d108" "00" "0000"                   // global header, empty body
    "2282e208"                               // end of the prefix headers
    "e390850a" "01000000" "0000000000000000" // file header: id 1, length 0
    "ac91850a" "00" "0400" "6469722f"        // filename "dir/"
    "e522e91e" "00" "1400"                   // POSIX information, size 20:
    "ed410000" "e8030000" "e8030000"         //   mode 0o40755, user 1000, group 1000
    "00f1536500000000"                       //   time 1700000000
    "2282e208"                               // end of sub-headers; no blocks
    "e390850a" "02000000" "0300000000000000" // file header: id 2, length 3
    "ac91850a" "18" "0800"                   // filename: flag locale | parent, size 8
    "b503" "01000000" "b0a1"                 //   locale 949, parent id 1, "가" in code page 949
    "0f47d108" "00" "1d00"                   // encryption header declaring 29 bytes
    "02"                                     //   method aes256
    "000102030405060708090a0b0c0d0e0f"       //   salt (16 bytes)
    "3412"                                   //   verifier; no code: the end marker follows
    "2282e208"                               // end of sub-headers
    "130cb502" "00" "00" "03000000" "03000000" "67ba8eeb" "2282e208"  // block: store, 3, 3, CRC of "xyz"
    "78797a"                                 // stored data
    "7236c604" "00" "0300" "616263"          // comment header "abc"
    "2282e208"                               // end of the archive
    "4a554e4b";                              // anything after it is not read

TEST(GoldenArchive, FolderEncryptedChildAndTrailer) {
    auto r = eggtest::parse(w::from_hex(kFolderAndEncryptedChild));
    ASSERT_TRUE(r) << eggtest::render(r);
    EXPECT_EQ(r->header_id, 0xA1B2C3D4u);
    EXPECT_TRUE(r->has_encrypted);
    EXPECT_FALSE(r->is_solid);
    ASSERT_EQ(r->entries.size(), 2u);
    const auto& dir = r->entries[0];
    EXPECT_EQ(dir.name, "dir/");
    EXPECT_TRUE(dir.is_folder());
    EXPECT_EQ(dir.mtime, (1700000000ull + 11644473600ull) * 10000000ull);
    EXPECT_TRUE(dir.blocks.empty());
    const auto& child = r->entries[1];
    EXPECT_EQ(child.name, "dir/가");
    EXPECT_EQ(child.parent_id, 1u);
    EXPECT_EQ(child.file_length, 3u);
    EXPECT_EQ(child.mtime, std::nullopt);
    ASSERT_TRUE(child.encryption);
    EXPECT_EQ(child.encryption->method, egg::EncryptionMethod::aes256);
    EXPECT_EQ(child.encryption->data.size(), 18u);
    EXPECT_EQ(child.encryption->data[17], 0x12);
    ASSERT_EQ(child.blocks.size(), 1u);
    EXPECT_EQ(eggtest::stored_data(*r->reader, child), "xyz");
}

// A set of two volumes; the block's stored data runs across them.
const char* const kFirstVolume =
    "45474741" "0001" "aaaa0000" "00000000"  // archive header, id 0x0000AAAA
    "62a2f524" "00" "0800" "00000000" "bbbb0000"  // split header: previous 0, next 0x0000BBBB
    "2282e208"                               // end of the prefix headers
    "e390850a" "00000000" "0400000000000000" // file header: id 0, length 4
    "ac91850a" "00" "0500" "762e747874"      // filename "v.txt"
    "2282e208"                               // end of sub-headers
    "130cb502" "00" "00" "04000000" "04000000" "11cd82ed" "2282e208"  // block: store, 4, 4, CRC of "abcd"
    "6162";                                  // "ab"
const char* const kSecondVolume =
    "45474741" "0001" "bbbb0000" "00000000"  // archive header, id 0x0000BBBB
    "62a2f524" "00" "0800" "aaaa0000" "00000000"  // split header: previous 0x0000AAAA, next 0
    "2282e208"                               // end of the prefix headers
    "6364"                                   // "cd"
    "2282e208";                              // end of the archive

TEST(GoldenArchive, TwoVolumes) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "the start", w::from_hex(kFirstVolume));
    testsupport::write_file(dir / "zz-not-named-like-a-volume", w::from_hex(kSecondVolume));
    auto set = egg::MultiVolumeReader::try_open(dir / "the start");
    ASSERT_TRUE(set) << set.error().render();
    ASSERT_TRUE(set->has_value());
    ASSERT_EQ((*set)->segments().size(), 2u);
    EXPECT_EQ((*set)->segments()[1].data_start, 33u);
    auto r = egg::EggArchive::from_reader(std::move(**set));
    ASSERT_TRUE(r) << eggtest::render(r);
    EXPECT_TRUE(r->is_split);
    EXPECT_EQ(r->next_volume_id, 0xBBBBu);
    ASSERT_EQ(r->entries.size(), 1u);
    EXPECT_EQ(r->entries[0].name, "v.txt");
    EXPECT_EQ(eggtest::stored_data(*r->reader, r->entries[0]), "abcd");

    // The writer's volumes for the same description are these bytes.
    w::Archive a;
    a.entries.push_back(w::file("v.txt", "abcd"));
    const auto volumes = w::write_volumes(a, {56}, {0xAAAA, 0xBBBB});
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(w::to_hex(volumes[0]), w::to_hex(w::from_hex(kFirstVolume)));
    EXPECT_EQ(w::to_hex(volumes[1]), w::to_hex(w::from_hex(kSecondVolume)));
}

}  // namespace
