// Opening ALZ archives: volume sets, the header record loop and its limits.
#include "alz_support.hpp"

#include "alz/multivolume.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace alztest;
using testsupport::TempDir;

namespace {

// These tests write archive bytes to files in a temporary folder and check what the ALZ reader
// makes of them. Most bytes come from the test writer, w::archive, or are spelled out by hand
// where the writer could not make the damage. The AlzArchive tests look at entries and error
// renderings, through AlzArchive::open or through parse_bytes and outcome, which squeeze a parse
// into one comparable string. The MultiVolumeReader tests work one layer below, on how volume
// files are found and joined into the single stream that the header parser reads.
std::string entries_of(const alz::AlzArchive& a) {
    std::string out;
    for (const auto& e : a.entries) out += e.name + ";";
    return out;
}

// Runs the two steps separately, so a test sees the parser's own result. A failure to open the
// volumes is passed on as the same kind of Result as a parse failure. The file is named x.alz on
// every call, so a second call with the same folder reuses that path.
alz::Result<alz::ParsedHeaders> parse_bytes(const TempDir& dir, const std::string& bytes) {
    auto reader = alz::MultiVolumeReader::open(put(dir, "x.alz", bytes));
    if (!reader) return alz::fail(reader.error());
    return alz::parse_headers(*reader);
}

// Truncation counts as success here: the entries found so far are reported with a suffix, as in "1
// entries, truncated", while a real error gives only its rendering.
std::string outcome(const alz::Result<alz::ParsedHeaders>& r) {
    if (!r) return r.error().render();
    std::string out = std::to_string(r->entries.size()) + " entries";
    if (r->truncated) out += ", truncated";
    return out;
}

}  // namespace

// A hand-assembled archive, every field traced to the format, read without
// the test writer so that writer and reader cannot share a mistake.
TEST(AlzArchive, ReadsAHandAssembledArchive) {
    TempDir dir;
    // The split into separate literals matters: a hex escape takes every hex digit that follows,
    // so "\x09" joined to "a.txt" would read as the escape \x09a.
    static const char kBytes[] =
        "ALZ\x01" "\x0a\x00\x00\x00"           // archive signature, version 10
        "BLZ\x01"                              // local file header
        "\x05\x00"                             // name length 5
        "\x20"                                 // attributes: archive
        "\xaf\x6d\xb1\x58"                     // 2024-05-17 13:45:30
        "\x11"                                 // encrypted, 1-byte size fields
        "\x00"                                 // unused
        "\x02\x00"                             // Deflate, unused
        "\x78\x56\x34\x12"                     // CRC-32 0x12345678
        "\x07"                                 // compressed size 7
        "\x09"                                 // uncompressed size 9
        "a.txt"                                // name
        "0123456789AB"                         // encryption header
        "DEFLATE"                              // 7 data bytes
        "BLZ\x01" "\x02\x00" "\x10" "\x00\x00\x21\x00" "\x00" "\x00"  // folder, no size fields
        "\xb0\xa1"                             // its name in code page 949
        "CLZ\x01" "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "CLZ\x02";
    // The bytes hold zeros, so the length must be given; the minus one drops the literal's own
    // terminator.
    const std::string bytes(kBytes, sizeof kBytes - 1);
    auto a = open_ok(put(dir, "hand.alz", bytes));
    ASSERT_EQ(a.entries.size(), 2u);
    const auto& f = a.entries[0];
    EXPECT_EQ(f.name, "a.txt");
    EXPECT_EQ(f.attributes, 0x20);
    // Stored little-endian, so af 6d b1 58 reads as 0x58B16DAF. The high half 0x58B1 is the date
    // (44 years after 1980, month 5, day 17) and the low half 0x6DAF the time (13, 45, and 15
    // two-second units).
    EXPECT_EQ(f.dos_time, 0x58B16DAFu);
    EXPECT_EQ(f.flags, 0x11);
    EXPECT_EQ(f.method, 2);
    EXPECT_EQ(f.crc, 0x12345678u);
    EXPECT_EQ(f.compressed_size, 7u);
    EXPECT_EQ(f.uncompressed_size, 9u);
    ASSERT_TRUE(f.encryption_header);
    EXPECT_EQ(std::string(f.encryption_header->begin(), f.encryption_header->end()), "0123456789AB");
    // Archive record 8, signature 4, fixed fields 9, then 8 for method, CRC and two one-byte
    // sizes, name 5, encryption header 12: the data starts at 46, after the encryption header and
    // not at it.
    EXPECT_EQ(f.data_offset, 8u + 4 + 9 + 8 + 5 + 12);
    const auto& d = a.entries[1];
    EXPECT_EQ(d.name, "가");
    EXPECT_TRUE(d.is_folder());
    // The folder's flags byte is zero, so its header has no method, CRC or sizes, and these fields
    // must come out as zero instead of being read from the bytes that follow.
    EXPECT_EQ(d.compressed_size, 0u);
    EXPECT_EQ(d.crc, 0u);
    EXPECT_TRUE(a.has_encrypted);
    EXPECT_FALSE(a.has_data_descriptor);
    EXPECT_FALSE(a.truncated);
}

TEST(AlzArchive, EverySizeFieldWidthReadsBack) {
    struct Case {
        int width;
        std::size_t size;
    };
    // 200 fits one byte, 60000 needs two and 70000 needs more than two. The last case stores a
    // small size in eight bytes, so the width must come from the flags and not from the value.
    for (const Case c : {Case{1, 200}, Case{2, 60000}, Case{4, 70000}, Case{8, 300}}) {
        SCOPED_TRACE(c.width);
        TempDir dir;
        const std::string data(c.size, 'q');
        auto a = write_and_open(dir, {{.name = "f", .data = data, .width = c.width}});
        ASSERT_EQ(a.entries.size(), 1u);
        // The high four bits of the flags are the width in bytes: width 2 gives 0x20 and width 8
        // gives 0x80.
        EXPECT_EQ(a.entries[0].flags & 0xF0, c.width == 8 ? 0x80 : c.width * 16);
        EXPECT_EQ(a.entries[0].compressed_size, c.size);
        EXPECT_EQ(a.entries[0].uncompressed_size, c.size);
        EXPECT_EQ(a.entries[0].crc, w::crc32(data));
    }
    // No size fields at all: method, CRC and both sizes are zero.
    TempDir dir;
    // The second entry is the real check: if the reader skipped even one byte for the absent
    // fields, it would miss the next signature and lose "after".
    auto a = write_and_open(dir, {{.name = "d", .folder = true, .width = 0},
                                  {.name = "after", .data = "x"}});
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].raw_method, 0);
    EXPECT_EQ(a.entries[0].compressed_size, 0u);
    EXPECT_EQ(a.entries[1].name, "after");
}

TEST(AlzArchive, HeaderRecordCases) {
    // Without the explicit length the string would end at the first zero byte, leaving five of the
    // record's eight bytes.
    const std::string head = std::string("ALZ\x01\x0a\x00\x00\x00", 8);
    const std::string central = std::string("CLZ\x01", 4) + std::string(12, '\0');
    // Built without its central part, so that each case can add its own ending after one complete
    // entry.
    const std::string one = w::archive({{.name = "a", .data = "1"}}, {.central = false});
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // Where the data stops decides the result. Between records or inside a signature, the entries
    // so far are kept as truncated; inside the archive or central record it is an I/O error; after
    // the central part nothing more is needed, and unknown bytes there are ignored. The limits are
    // tested on both sides: a name of 4096 bytes passes and 4097 fails, a size of 2^63 is corrupt,
    // while 2^63 - 1 is only past the end.
    const Case cases[] = {
        {"empty file", "", "0 entries, truncated"},
        {"other bytes", "PK\x03\x04 and more", "NotAlzFile"},
        {"unknown after ALZ", head + "XXXX", "CorruptedFile"},
        {"DLZ 01 before the central part", head + "DLZ\x01", "CorruptedFile"},
        {"unknown after the central part", one + central + "????", "1 entries"},
        {"end of data after the central part", one + central, "1 entries"},
        {"end of data before the central part", one, "1 entries, truncated"},
        {"CLZ 03 is skipped", one + std::string("CLZ\x03", 4) + central + "CLZ\x02", "1 entries"},
        {"cut inside the ALZ record", "ALZ\x01\x0a", "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
        {"cut inside the central record", one + "CLZ\x01" + std::string(2, '\0'), "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole buffer\" })"},
        {"cut inside a signature", one.substr(0, one.size()) + "CL", "1 entries, truncated"},
        {"flags 0x30", w::archive({{.name = "a", .data = "1", .flags = 0x30}}), "InvalidSizeFieldWidth(48)"},
        {"name length 0", w::archive({{.name = "a", .data = "1", .name_length = 0}}), "InvalidFilenameLength"},
        {"name length 4097", w::archive({{.name = std::string(4097, 'n'), .data = "1"}}), "InvalidFilenameLength"},
        {"name length 4096", w::archive({{.name = std::string(4096, 'n'), .data = "1"}}), "1 entries"},
        {"compressed size 2^63", w::archive({{.name = "a", .data = "1", .width = 8, .compressed_size = 1ull << 63}}), "CorruptedFile"},
        {"compressed size past the end", w::archive({{.name = "a", .data = "1", .width = 8, .compressed_size = (1ull << 63) - 1}}), "1 entries, truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EXPECT_EQ(outcome(parse_bytes(dir, c.bytes)), c.expected);
    }
}

TEST(AlzArchive, CutInsideALocalHeaderKeepsTheEntriesBefore) {
    TempDir dir;
    const std::string full = w::archive({{.name = "first", .data = "1"},
                                         {.name = "second-name", .data = "22"},
                                         {.name = "third", .data = "333"}});
    // Both cuts below fall inside the second entry's header, so that entry is dropped whole
    // instead of being listed with half a name.
    const std::size_t second = full.find("second-name");
    // Cut in the middle of the second entry's name, and right after its fixed fields.
    for (std::size_t cut : {second + 4, second - 12}) {
        auto a = open_ok(put(dir, "cut.alz", full.substr(0, cut)));
        EXPECT_TRUE(a.truncated);
        EXPECT_EQ(entries_of(a), "first;");
    }
}

TEST(AlzArchive, MethodsAboveTwoAreKeptRaw) {
    TempDir dir;
    // An unknown method does not stop the archive from opening: method becomes 3, and raw_method
    // keeps the 7 that was stored.
    auto a = write_and_open(dir, {{.name = "x", .data = "abc", .method_byte = 7}});
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].method, 3);
    EXPECT_EQ(a.entries[0].raw_method, 7);
}

TEST(AlzArchive, FlagsOfTheWholeArchive) {
    TempDir dir;
    // One entry is enough to set either archive-wide flag, whatever the others hold, while the
    // encryption header stays a matter of each entry.
    auto a = write_and_open(dir, {{.name = "p", .data = "x", .password = "pw", .data_descriptor = true},
                                  {.name = "q", .data = "y"}});
    EXPECT_TRUE(a.has_encrypted);
    EXPECT_TRUE(a.has_data_descriptor);
    EXPECT_TRUE(a.entries[0].encryption_header.has_value());
    EXPECT_FALSE(a.entries[1].encryption_header.has_value());
}

TEST(AlzArchive, NamesAreDecodedFromCodePage949) {
    TempDir dir;
    // The choice of encoding is made name by name: the first is not valid UTF-8 and is decoded,
    // the second is valid and kept. The backslash is not turned into a slash at this stage.
    auto a = write_and_open(dir, {{.name = "\xc7\xd1\xb1\xdb\\\xb9\xae\xbc\xad.txt", .data = "x"},
                                  {.name = "이미 UTF-8.txt", .data = "y"}});
    EXPECT_EQ(entries_of(a), "한글\\문서.txt;이미 UTF-8.txt;");
}

TEST(AlzArchive, ElzRecordSkipsByTheTail) {
    // The tail is the last 16 bytes of the last volume; its bytes 4 to 7 say
    // how far an "ELZ" 01 record reaches. Here 4 + 6: six bytes to skip.
    TempDir dir;
    const std::string skipped = "SKIPME";
    // The writer's own 8-byte archive record is cut off, because the hand-written one already
    // stands before the ELZ record.
    std::string bytes = std::string("ALZ\x01\x0a\x00\x00\x00", 8) + "ELZ\x01" + skipped +
                        w::archive({{.name = "a", .data = "1"}}).substr(8);
    // Tail bytes 4 to 7 lie inside the central record's ignored bytes.
    bytes.replace(bytes.size() - 12, 4, std::string("\x0a\x00\x00\x00", 4));
    auto parsed = parse_bytes(dir, bytes);
    ASSERT_TRUE(parsed) << parsed.error().render();
    ASSERT_EQ(parsed->entries.size(), 1u);
    EXPECT_EQ(parsed->entries[0].name, "a");
}

TEST(AlzArchive, EntryCapFollowsThePayloadSize) {
    struct Case {
        std::uint64_t payload, cap;
    };
    // The cap is payload / 14 + 16, at most one million: 100 / 14 is 7, giving 23, and 13 bytes
    // add nothing to the 16. With 14 * 999'984 the sum lands exactly on the limit.
    for (const Case c : {Case{0, 16}, Case{100, 23}, Case{13, 16}, Case{14, 17},
                         Case{14 * 999'984, 1'000'000}, Case{1ull << 40, 1'000'000}})
        EXPECT_EQ(alz::entry_cap(c.payload), c.cap) << c.payload;
}

TEST(AlzArchive, TheMillionAndFirstEntryIsRefused) {
    // Each minimal record takes 14 bytes, so only the absolute cap of one
    // million entries can be reached by a real file.
    TempDir dir;
    // The zero flags byte leaves out the size fields and data, so signature, fixed fields and a
    // one-letter name are the whole record.
    std::string one = std::string("BLZ\x01\x01\x00\x20\x00\x00\x21\x00\x00\x00", 13) + "n";
    std::string bytes = std::string("ALZ\x01\x0a\x00\x00\x00", 8);
    bytes.reserve(8 + 14 * 1'000'001 + 20);
    for (int i = 0; i < 1'000'000; ++i) bytes += one;
    const std::string central = std::string("CLZ\x01", 4) + std::string(12, '\0') + "CLZ\x02";
    // The limit is inclusive: exactly one million entries pass, and one more fails the whole parse
    // instead of returning a shortened list.
    EXPECT_EQ(outcome(parse_bytes(dir, bytes + central)), "1000000 entries");
    EXPECT_EQ(outcome(parse_bytes(dir, bytes + one + central)), "TooManyEntries");
}

TEST(MultiVolumeReader, CandidateNames) {
    using R = alz::MultiVolumeReader;
    // Index 0 is the path itself. From 1 on, the last three bytes give way to a letter and two
    // digits counted from index - 1: 101 becomes 100, so b00, and 999 becomes 998, so j98.
    EXPECT_EQ(R::candidate_name("x.alz", 0), "x.alz");
    EXPECT_EQ(R::candidate_name("x.alz", 1), "x.a00");
    EXPECT_EQ(R::candidate_name("x.ALZ", 2), "x.a01");
    EXPECT_EQ(R::candidate_name("x.alz", 100), "x.a99");
    EXPECT_EQ(R::candidate_name("x.alz", 101), "x.b00");
    EXPECT_EQ(R::candidate_name("x.alz", 999), "x.j98");
    EXPECT_EQ(R::candidate_name("dir/archive", 1), "dir/archa00");
    // Nothing would be left before the new ending, and the empty result means there is no such
    // volume.
    EXPECT_EQ(R::candidate_name("abc", 1), "");
    // Cutting the last three bytes would split the Korean letter.
    EXPECT_EQ(R::candidate_name("압a", 1), "");
    EXPECT_EQ(R::candidate_name("압축", 1), "압a00");
    EXPECT_EQ(R::candidate_name("압축.alz", 1), "압축.a00");
}

TEST(MultiVolumeReader, ASetStopsAtTheFirstGap) {
    TempDir dir;
    testsupport::write_file(dir / "a.alz", std::string(20, 'A'));
    testsupport::write_file(dir / "a.a00", std::string(30, 'B'));
    testsupport::write_file(dir / "a.a02", std::string(30, 'C'));
    auto r = alz::MultiVolumeReader::open(dir / "a.alz");
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(r->volume_count(), 2u);
    // Every volume but the last gives up 16 trailing bytes, and every one but the first 8 leading
    // bytes: 20 - 16 and 30 - 8.
    EXPECT_EQ(r->payload_length(), 4u + 22u);
}

TEST(MultiVolumeReader, JoinsPayloadsAndSkipsVolumeHeadersAndTrailers) {
    TempDir dir;
    std::string stream;
    // Each byte equals its own position, so the seek checks below can work out the expected byte
    // from the offset alone.
    for (int i = 0; i < 250; ++i) stream += static_cast<char>(i);
    const auto vols = w::volumes(stream, dir / "v", 100);
    ASSERT_EQ(vols.size(), 3u);
    for (const auto& [name, bytes] : vols) testsupport::write_file(name, bytes);
    auto r = alz::MultiVolumeReader::open(dir / "v.alz");
    ASSERT_TRUE(r) << r.error().render();
    EXPECT_EQ(r->volume_count(), 3u);
    EXPECT_EQ(r->payload_length(), 250u);

    std::string joined(300, '\0');
    auto n = io::read_exact(*r, std::span(reinterpret_cast<std::uint8_t*>(joined.data()), 250));
    ASSERT_TRUE(n);
    EXPECT_EQ(joined.substr(0, 250), stream);
    std::uint8_t more[4];
    EXPECT_EQ(r->read(more).value(), 0u);

    // Seeks across volume edges, and the end position of a payload.
    struct Seek {
        io::Whence whence;
        std::int64_t offset;
        std::uint64_t at;
    };
    // The order of the seeks matters: the read after End - 1 consumes byte 249 and leaves the
    // position at 250, from which Current - 50 gives 200.
    for (const Seek s : {Seek{io::Whence::Start, 100, 100}, Seek{io::Whence::Start, 99, 99},
                         Seek{io::Whence::End, -1, 249}, Seek{io::Whence::Current, -50, 200},
                         Seek{io::Whence::Start, 201, 201}}) {
        ASSERT_EQ(r->seek(s.whence, s.offset).value(), s.at);
        std::uint8_t b[2] = {};
        const auto got = r->read(b).value();
        ASSERT_GE(got, 1u);
        EXPECT_EQ(b[0], static_cast<std::uint8_t>(s.at)) << s.at;
        // The second byte is checked even if the read returned just one, so a read that stopped
        // short at a volume edge would fail here. At 249 there is no second byte.
        if (s.at + 1 < 250) {
            EXPECT_EQ(b[1], static_cast<std::uint8_t>(s.at + 1)) << s.at;
        }
    }
    // Past the end: allowed, and reads nothing.
    EXPECT_EQ(r->seek(io::Whence::Start, 1000).value(), 1000u);
    EXPECT_EQ(r->read(more).value(), 0u);
    auto bad = r->seek(io::Whence::Current, -2000);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().render(), "Custom { kind: InvalidInput, error: \"seek position out of range\" }");
}

TEST(MultiVolumeReader, AVolumeShorterThanItsSkipsIsCorrupted) {
    TempDir dir;
    // The second file makes this a volume that is not the last, so the 16 bytes are due and 15
    // cannot cover them.
    testsupport::write_file(dir / "s.alz", std::string(15, 'A'));  // needs 16 trailing bytes
    testsupport::write_file(dir / "s.a00", std::string(9, 'B'));
    auto r = alz::MultiVolumeReader::open(dir / "s.alz");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().render(), "CorruptedFile");
}

TEST(MultiVolumeReader, AShortPathIsASingleVolume) {
    TempDir dir;
    testsupport::write_file(dir / "abc", "1234");
    testsupport::write_file(dir / "a00", "nope-not-a-volume");
    const std::string cwd = std::filesystem::current_path();
    // The path must be the bare three letters: with a folder in front, cutting three bytes would
    // leave a valid prefix and a00 would be picked up as a volume.
    std::filesystem::current_path(dir.path());
    auto r = alz::MultiVolumeReader::open("abc");
    // Restored before the assertions, since a failed ASSERT returns at once and would leave the
    // process in the temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->volume_count(), 1u);
    EXPECT_EQ(r->payload_length(), 4u);
}

TEST(MultiVolumeReader, AMissingFirstVolumeKeepsThePath) {
    auto a = alz::AlzArchive::open("/Volumes/none/missing.alz");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().render(),
              "CantOpenFile(Custom { kind: NotFound, error: \"can't open: /Volumes/none/missing.alz\" })");
    EXPECT_EQ(a.error().display(), "can't open archive file: can't open: /Volumes/none/missing.alz");
}

TEST(MultiVolumeReader, TheTailComesFromTheLastVolume) {
    TempDir dir;
    const auto vols = w::volumes(std::string(120, 'x') + "0123456789abcdef", dir / "t", 100);
    for (const auto& [name, bytes] : vols) testsupport::write_file(name, bytes);
    auto r = alz::MultiVolumeReader::open(dir / "t.alz");
    ASSERT_TRUE(r);
    // The last volume has no trailer to drop, so its final 16 bytes are also the end of the
    // stream.
    EXPECT_EQ(std::string(r->tail().begin(), r->tail().end()), "0123456789abcdef");
    testsupport::write_file(dir / "short.alz", "tiny");
    auto s = alz::MultiVolumeReader::open(dir / "short.alz");
    ASSERT_TRUE(s);
    // A file under 16 bytes still opens, and its tail is all zeros.
    EXPECT_EQ(s->tail(), (std::array<std::uint8_t, 16>{}));
}
