// Parsing EGG archives from the test writer: each structural fault and the
// error it gives, prefix and sub-headers, blocks located but not read, the
// encryption header's true length, times, attributes and names, and the
// header source's seeks at their limits.
#include "egg/archive.hpp"

#include <gtest/gtest.h>

#include "egg/internal.hpp"
#include "egg_support.hpp"

namespace {

namespace w = testsupport::egg;
using eggtest::parse;
using eggtest::render;

// Expected rendering when a read runs out of bytes. Tests compare the whole text, so both the
// error kind and the message must match; a raw string keeps the inner quotes unescaped.
const std::string kEof = R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))";

// Smallest well-formed archive, which other tests cut or extend. Its last four bytes are the final
// end marker, and tests rely on that when they strip it with size() - 4.
std::string one_file(const std::string& data = "hello") {
    w::Archive a;
    a.entries.push_back(w::file("a.txt", data));
    return w::write(a);
}

// An archive whose only entry carries the given raw sub-headers.
std::string with_subheaders(std::vector<std::string> raw, const std::string& after = "") {
    // The raw sub-headers go in exactly as given, so a test can write sizes and values that
    // disagree with each other. The text in after lands behind the entry's blocks, where the
    // parser looks for the next header.
    w::Archive a;
    w::Entry e = w::file("a.txt", "data");
    e.raw_subheaders = std::move(raw);
    a.entries.push_back(std::move(e));
    a.raw_body = {after};
    return w::write(a);
}

// One faulty input and the exact text its error must render to; what only labels a failing case.
struct ErrorCase {
    const char* what;
    std::string bytes;
    std::string rendering;
};

// Two kinds of failure are kept apart. Input that stops inside a fixed-size header renders as an
// I/O error, while a value or a declared length that cannot be right renders as CorruptedFile.
TEST(EggArchive, StructuralFaultsAndTheirErrors) {
    const std::string good = one_file();
    const std::string prefix_end = w::le32(w::signature::end);
    w::Archive block_without_marker;
    // An empty file gets no blocks from the writer, so the bytes before the final marker end with
    // the entry's sub-headers, and a handmade block header can follow there.
    block_without_marker.entries.push_back(w::file("a", ""));
    block_without_marker.entries[0].raw_subheaders = {};
    std::string no_block_marker = w::write(block_without_marker);
    // Replace the file's blocks by a block header whose end marker is missing.
    no_block_marker = no_block_marker.substr(0, no_block_marker.size() - 4) + w::le32(w::signature::block) +
                      std::string(14, '\0') + w::le32(0x12345678) + prefix_end;

    // Some archives are built by hand because their declared sizes must exceed the data. In the
    // encryption case the size bytes 1d 00 mean 29, one method byte and 28 of data, but only the
    // five bytes of "short" follow. The explicit length 4 on that literal is needed because it
    // contains zero bytes.
    const ErrorCase cases[] = {
        {"three bytes", "EGG", kEof},
        {"empty file", "", kEof},
        {"four other bytes", "ABCD", "NotEggFile"},
        {"archive header cut short", "EGGA\x01", kEof},
        {"no final end marker", good.substr(0, good.size() - 4), kEof},
        {"unknown prefix header",
         w::le32(w::signature::archive) + std::string(10, '\0') + w::extra(w::signature::comment, ""), "CorruptedFile"},
        {"unknown body header", good.substr(0, good.size() - 4) + w::le32(0x11111111), "CorruptedFile"},
        {"dummy header among sub-headers", with_subheaders({w::extra(w::signature::dummy, "xx")}), "CorruptedFile"},
        {"unknown sub-header", with_subheaders({w::extra(0x12345678, "")}), "CorruptedFile"},
        {"block header without its end marker", no_block_marker, "CorruptedFile"},
        {"unknown value after a block", with_subheaders({}, w::le32(0x01020304)), "CorruptedFile"},
        {"encryption method 3", with_subheaders({w::extra(w::signature::encryption, std::string("\x03", 1) + std::string(20, 'x'))}),
         "UnsupportedEncryption(3)"},
        {"encryption method 7", with_subheaders({w::extra(w::signature::encryption, std::string("\x07", 1))}),
         "UnsupportedEncryption(7)"},
        {"empty encryption header", with_subheaders({w::extra(w::signature::encryption, "")}), "CorruptedFile"},
        {"encryption data beyond the file",
         w::le32(w::signature::archive) + std::string(10, '\0') + prefix_end + w::le32(w::signature::file) +
             std::string(12, '\0') + w::le32(w::signature::encryption) + std::string("\x00\x1d\x00\x02", 4) + "short",
         "CorruptedFile"},
        {"windows information of 8 bytes", with_subheaders({w::extra(w::signature::windows_info, std::string(8, '\0'))}),
         "CorruptedFile"},
        {"posix information of 19 bytes", with_subheaders({w::extra(w::signature::posix_info, std::string(19, '\0'))}),
         "CorruptedFile"},
        {"locale flag with a body of 1 byte", with_subheaders({w::extra(w::signature::filename, "x", 0x08)}),
         "CorruptedFile"},
        {"parent flag with 3 bytes left", with_subheaders({w::extra(w::signature::filename, "abc", 0x10)}),
         "CorruptedFile"},
        {"locale and parent flags with 5 bytes", with_subheaders({w::extra(w::signature::filename, "abcde", 0x18)}),
         "CorruptedFile"},
        {"name longer than the file",
         w::le32(w::signature::archive) + std::string(10, '\0') + prefix_end + w::le32(w::signature::file) +
             std::string(12, '\0') + w::le32(w::signature::filename) + "\x01" + w::le32(0xFFFFFFF0) + "abc",
         "CorruptedFile"},
        {"file header cut short", w::le32(w::signature::archive) + std::string(10, '\0') + prefix_end +
                                      w::le32(w::signature::file) + "\x01\x02",
         kEof},
    };
    // Success would also be rendered to text here, so a fault that goes unnoticed shows up as a
    // mismatch, labelled with the case.
    for (const auto& c : cases) EXPECT_EQ(render(parse(c.bytes)), c.rendering) << c.what;
}

// An end marker closes the body only if no known header comes after it. Bytes that form no known
// signature, or too few bytes to form one, end the parse without an error.
TEST(EggArchive, WhatFollowsTheEndMarker) {
    const std::string good = one_file();
    w::Archive second;
    second.entries.push_back(w::file("b.txt", "more"));
    // The 18 bytes are the 4-byte signature, 10 bytes of archive header fields and the 4-byte end
    // marker. What remains starts at a file header and ends with its own end marker, so it can be
    // appended to another archive's bytes.
    const std::string second_body = w::write(second).substr(18);  // past its archive header and prefix end marker
    w::Archive commented;
    commented.entries.push_back(w::file("a.txt", "hello"));
    // The expected entry count tells the two outcomes apart: 1 when parsing stopped at the first
    // end marker or found no further file, 2 when it went on into the appended body.
    const struct {
        const char* what;
        std::string bytes;
        std::size_t entries;
    } cases[] = {
        {"end of data", good, 1},
        {"four bytes of another value", good + "ABCD" + std::string(100, 'x'), 1},
        {"two bytes", good + "AB", 1},
        {"a file header: the body goes on", good + second_body, 2},
        {"a comment header, then end", good + w::extra(w::signature::comment, "c") + w::le32(w::signature::end), 1},
        {"a dummy header, then a file", good + w::extra(w::signature::dummy, "zz") + second_body, 2},
    };
    for (const auto& c : cases) {
        auto r = parse(c.bytes);
        // Must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(r) << c.what << ": " << render(r);
        EXPECT_EQ(r->entries.size(), c.entries) << c.what;
    }
}

// Header flags come from the headers before the prefix end marker, and are compared with an
// archive that has none of them.
TEST(EggArchive, PrefixHeadersSetTheFlags) {
    w::Archive a;
    a.solid = true;
    a.global_header = true;
    // The skip header's body has to be passed over for the split header to be found. The split
    // body holds two 32-bit little-endian ids, previous then next, and the four bytes of "tail"
    // after them must be tolerated.
    a.raw_prefix = {w::extra(w::signature::skip, "skipped"), w::extra(w::signature::split, w::le32(7) + w::le32(9) + "tail")};
    a.entries.push_back(w::file("a.txt", "x"));
    auto r = parse(w::write(a));
    ASSERT_TRUE(r) << render(r);
    EXPECT_TRUE(r->is_solid);
    EXPECT_TRUE(r->is_split);
    EXPECT_EQ(r->prev_volume_id, 7u);
    EXPECT_EQ(r->next_volume_id, 9u);
    EXPECT_EQ(r->header_id, a.header_id);
    // has_encrypted depends on an encryption header, and the only entry here has none, although
    // the archive sets solid and global_header.
    EXPECT_FALSE(r->has_encrypted);

    // Without a split header both volume ids stay zero, so is_split is what tells a real id of
    // zero from an absent one.
    auto plain = parse(one_file());
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->is_solid);
    EXPECT_FALSE(plain->is_split);
    EXPECT_EQ(plain->prev_volume_id, 0u);
    EXPECT_EQ(plain->next_volume_id, 0u);
}

// Parsing records where each block's stored bytes lie and what its header says, without
// decompressing. That is why an unsupported method does not make the archive unreadable.
TEST(EggArchive, BlocksAreLocatedNotRead) {
    w::Archive a;
    // Twenty bytes cut into blocks of 7 give sizes 7, 7 and 6. The middle block covers offsets 7
    // to 13, the text "789abcd", whose checksum is compared below.
    a.entries.push_back(w::file("multi.bin", "0123456789abcdefghij", w::store, 7));
    a.entries.push_back(w::file("deflated.txt", std::string(3000, 'z'), w::deflate));
    w::Entry odd = w::file("odd", "q");
    // Method 9 maps to unknown, and raw_method keeps the number, so a caller can still report what
    // the header held.
    odd.blocks[0].method = 9;
    odd.blocks[0].stored = "Q";
    a.entries.push_back(odd);
    a.entries.push_back(w::file("empty", ""));
    const std::string bytes = w::write(a);
    io::OwnedCursor reader(bytes);
    auto r = parse(bytes);
    ASSERT_TRUE(r) << render(r);
    ASSERT_EQ(r->entries.size(), 4u);
    const auto& multi = r->entries[0];
    ASSERT_EQ(multi.blocks.size(), 3u);
    // The stored bytes are fetched through the archive's own reader using the recorded offsets, so
    // a wrong offset in any of the three blocks would change the joined text.
    EXPECT_EQ(eggtest::stored_data(*r->reader, multi), "0123456789abcdefghij");
    EXPECT_EQ(multi.blocks[2].uncompressed_size, 6u);
    EXPECT_EQ(multi.blocks[1].crc32, w::crc32_of("789abcd"));
    EXPECT_EQ(multi.file_length, 20u);
    EXPECT_EQ(r->entries[1].blocks[0].method, egg::CompressionMethod::deflate);
    EXPECT_EQ(r->entries[1].blocks[0].uncompressed_size, 3000u);
    // The bytes found must equal the compressed form, not the 3000 letters, which shows that the
    // data was left as stored.
    EXPECT_EQ(eggtest::stored_data(*r->reader, r->entries[1]), w::compress(w::deflate, std::string(3000, 'z')));
    EXPECT_EQ(r->entries[2].blocks[0].method, egg::CompressionMethod::unknown);
    EXPECT_EQ(r->entries[2].blocks[0].raw_method, 9);
    // An empty file has no block at all rather than one of size zero, so code that uses blocks[0]
    // must check first.
    EXPECT_TRUE(r->entries[3].blocks.empty());
}

// The size field of an encryption header can be wrong. The parser accepts a length known for the
// method when the sub-headers' end marker stands right behind it, and otherwise uses the declared
// size.
TEST(EggArchive, EncryptionDataLengthFollowsTheEndMarker) {
    const std::string marker = w::le32(w::signature::end);
    // Builds the header by hand so that the declared size and the real data can differ. The size
    // counts the method byte: 29 declares 28 bytes of data.
    const auto header = [](std::uint8_t method, std::uint16_t declared, const std::string& data) {
        return w::le32(w::signature::encryption) + std::string(1, '\0') + w::le16(declared) +
               std::string(1, static_cast<char>(method)) + data;
    };
    // The length column is the number of bytes really present. For aes256 declaring 28 with 18
    // present, trusting the size would take ten bytes too many, swallowing the end marker and part
    // of what follows.
    const struct {
        const char* what;
        std::string subheader;
        std::size_t length;
    } cases[] = {
        {"aes256, 28 bytes as declared", header(2, 29, std::string(28, 'a')), 28},
        {"aes256 declaring 28 with 18 present", header(2, 29, std::string(18, 'a')), 18},
        {"aes256, 18 bytes as declared", header(2, 19, std::string(18, 'a')), 18},
        {"aes128 declaring 30 with 20 present", header(1, 31, std::string(20, 'a')), 20},
        {"lea128, 10 bytes as declared", header(5, 11, std::string(10, 'a')), 10},
        {"lea256 declaring 5 with 28 present", header(6, 6, std::string(28, 'a')), 28},
        {"zip crypto, 16 bytes", header(0, 17, std::string(16, 'a')), 16},
        {"zip crypto declaring 20 with 16 present", header(0, 21, std::string(16, 'a')), 16},
    };
    for (const auto& c : cases) {
        auto r = parse(with_subheaders({c.subheader}));
        ASSERT_TRUE(r) << c.what << ": " << render(r);
        ASSERT_TRUE(r->entries[0].encryption) << c.what;
        EXPECT_EQ(r->entries[0].encryption->data.size(), c.length) << c.what;
        // Comparing the contents as well as the size shows that the data starts after the method
        // byte and holds no marker bytes.
        EXPECT_EQ(r->entries[0].encryption->data, std::vector<std::uint8_t>(c.length, 'a')) << c.what;
        EXPECT_TRUE(r->has_encrypted);
    }
    // No known length matches: the declared one is read, and parsing goes on after it.
    auto r = parse(with_subheaders({header(1, 13, std::string(12, 'b')), w::extra(w::signature::comment, "cc")}));
    // Here 13 declares 12 bytes, which is neither the 10 nor the 20 that aes128 uses, and a
    // comment header follows instead of the end marker. Success shows that reading resumed exactly
    // at that comment.
    ASSERT_TRUE(r) << render(r);
    EXPECT_EQ(r->entries[0].encryption->data.size(), 12u);
    EXPECT_EQ(r->entries[0].encryption->method, egg::EncryptionMethod::aes128);
    auto lea = parse(with_subheaders({header(6, 29, std::string(28, 'c'))}));
    ASSERT_TRUE(lea);
    EXPECT_EQ(lea->entries[0].encryption->method, egg::EncryptionMethod::lea256);
    // The number from the header is kept beside the enum value, for known methods too.
    EXPECT_EQ(lea->entries[0].encryption->raw_method, 6);
}

// Rules for entries with both kinds of information: a Windows time wins over a POSIX one in either
// order, the first of several POSIX times is kept, and attributes accumulate.
TEST(EggArchive, TimesAndAttributes) {
    // Chosen to differ from the converted POSIX times below, so the expected mtime shows which
    // header supplied it.
    const std::uint64_t win = 133458183810000000;
    const w::WindowsInfo windows{win, 0x21};
    // The modes are octal: 0100644 is a regular file and 040755 a directory. Only the directory
    // type adds attribute 0x80.
    const w::PosixInfo posix_file{0100644, 1000, 1000, 1700000000};
    const w::PosixInfo posix_dir{040755, 0, 0, 1600000000};
    // Unix seconds become 100-nanosecond ticks since 1601: add the 11644473600 seconds between
    // 1601 and 1970, then multiply by ten million. For 1700000000 this gives 133444736000000000.
    const std::uint64_t posix_time = (1700000000ull + 11644473600ull) * 10000000ull;
    // Attributes are combined, not replaced: Windows 0x21 with a POSIX directory gives 0x21 | 0x80
    // = 0xA1, while a regular POSIX file adds nothing to 0x21.
    const struct {
        const char* what;
        std::optional<w::WindowsInfo> windows;
        std::vector<w::PosixInfo> posix;  // written after, or before the Windows one
        bool posix_first;
        std::optional<std::uint64_t> mtime;
        std::uint8_t attributes;
    } cases[] = {
        {"none", std::nullopt, {}, false, std::nullopt, 0},
        {"windows only", windows, {}, false, win, 0x21},
        {"posix only", std::nullopt, {posix_file}, false, posix_time, 0},
        {"posix folder", std::nullopt, {posix_dir}, false, (1600000000ull + 11644473600ull) * 10000000ull, 0x80},
        {"windows after posix", windows, {posix_file}, true, win, 0x21},
        {"posix after windows", windows, {posix_dir}, false, win, 0xA1},
        {"two posix: the first sets the time", std::nullopt, {posix_file, posix_dir}, false, posix_time, 0x80},
    };
    for (const auto& c : cases) {
        w::Archive a;
        w::Entry e = w::file("a", "x");
        e.windows = c.windows;
        if (!c.posix.empty()) e.posix = c.posix[0];
        e.posix_before_windows = c.posix_first;
        // The writer's entry has room for one POSIX header, so further ones are added raw. The
        // body is 20 bytes: mode, two 32-bit ids and a 64-bit time.
        for (std::size_t i = 1; i < c.posix.size(); ++i)
            e.raw_subheaders.push_back(w::extra(w::signature::posix_info, w::le32(c.posix[i].mode) + w::le32(0) +
                                                                              w::le32(0) + w::le64(c.posix[i].mtime)));
        a.entries.push_back(e);
        auto r = parse(w::write(a));
        ASSERT_TRUE(r) << c.what << ": " << render(r);
        EXPECT_EQ(r->entries[0].mtime, c.mtime) << c.what;
        EXPECT_EQ(r->entries[0].attributes, c.attributes) << c.what;
    }
}

// A body longer than its known fields is valid. Whatever is left must be skipped, or the next
// sub-header would be read from the middle of it.
TEST(EggArchive, LongInformationBodiesAreSkipped) {
    w::Archive a;
    w::Entry e = w::file("a", "x");
    e.wide_sizes = true;
    // Flag 1 selects a 32-bit size field. The Windows body needs 9 bytes, 8 of time and 1 of
    // attributes; the text after them is surplus.
    e.raw_subheaders = {w::extra(w::signature::windows_info, w::le64(5) + "\x02" + "extra bytes", 1),
                        w::extra(w::signature::comment, "note", 1)};
    a.entries.push_back(e);
    auto r = parse(w::write(a));
    ASSERT_TRUE(r) << render(r);
    EXPECT_EQ(r->entries[0].mtime, 5u);
    EXPECT_EQ(r->entries[0].attributes, 2);
    EXPECT_EQ(r->entries[0].name, "a");
}

// Each entry's name is cleaned and then prefixed with its parent's name, looked up by file id.
TEST(EggArchive, NamesAndParentPrefixes) {
    // Leaves out blocks and makes name and parent optional, so that a case can omit either header.
    const auto entry = [](std::uint32_t id, std::optional<std::string> name, std::optional<std::uint32_t> parent) {
        w::Entry e;
        e.file_id = id;
        e.name = std::move(name);
        e.parent_id = parent;
        return e;
    };
    // The prefix is the parent's own name, not its full path: y under x under dir/ becomes "x/y",
    // not "dir/x/y". Ids are resolved after all entries are known, so a parent may come later and
    // the last entry with an id wins. Trailing slashes are trimmed from the prefix only: "p//"
    // stays as it is, yet its child is "p/c". A parent that is missing, nameless or the entry
    // itself adds nothing.
    const struct {
        const char* what;
        std::vector<w::Entry> entries;
        std::vector<std::string> names;
    } cases[] = {
        {"one level of prefix", {entry(1, "dir/", {}), entry(2, "x", 1), entry(3, "y", 2)}, {"dir/", "dir/x", "x/y"}},
        {"unknown parent", {entry(1, "a", 9)}, {"a"}},
        {"its own parent", {entry(1, "a", 1)}, {"a"}},
        {"parent of slashes only", {entry(1, "///", {}), entry(2, "b", 1)}, {"", "b"}},
        {"parent without a name header", {entry(1, std::nullopt, {}), entry(2, "b", 1)}, {"", "b"}},
        {"a later id replaces an earlier one", {entry(1, "first", {}), entry(1, "second", {}), entry(2, "c", 1)},
         {"first", "second", "second/c"}},
        {"a parent listed after the child", {entry(2, "c", 1), entry(1, "p//", {})}, {"p/c", "p//"}},
        {"cleaned names", {entry(1, "\\\\top\\a\x01.txt", {})}, {"top/a.txt"}},
    };
    for (const auto& c : cases) {
        w::Archive a;
        a.entries = c.entries;
        auto r = parse(w::write(a));
        ASSERT_TRUE(r) << c.what << ": " << render(r);
        std::vector<std::string> names;
        // Compares the names in archive order, so a reordered or dropped entry fails as well.
        for (const auto& e : r->entries) names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

// Names are decoded from the code page given in the header before separators are normalised, and a
// later name header replaces an earlier one.
TEST(EggArchive, LocaleNamesAndRepeatedNameHeaders) {
    w::Archive a;
    w::Entry korean = w::file("", "x");
    korean.name = w::from_hex("c7d1b1db2e747874");  // "한글.txt" in code page 949
    korean.locale = 949;
    w::Entry japanese = w::file("", "y");
    // Turning 5C bytes into slashes before decoding would break the first character in two, so the
    // order of these steps matters.
    japanese.name = w::from_hex("955c5c8740");  // 表 (trail byte 5C), a 5C separator, ①
    japanese.locale = 932;
    w::Entry twice = w::file("first", "z");
    // A second name header in the same entry; its value is the one kept.
    twice.raw_subheaders = {w::extra(w::signature::filename, "second")};
    w::Entry utf16 = w::file("", "u");
    // Starts with the little-endian byte order mark FF FE, which takes precedence over the locale
    // 932 set below. The backslash is a 16-bit unit here and still becomes a slash.
    utf16.name = w::from_hex("fffe61005c006200");
    utf16.locale = 932;
    a.entries = {korean, japanese, twice, utf16};
    auto r = parse(w::write(a));
    ASSERT_TRUE(r) << render(r);
    EXPECT_EQ(r->entries[0].name, "한글.txt");
    EXPECT_EQ(r->entries[1].name, "表/①");
    EXPECT_EQ(r->entries[2].name, "second");
    EXPECT_EQ(r->entries[3].name, "a/b");
}

// Conversion clamps to the maximum instead of wrapping, which would turn a far future time into an
// early one.
TEST(EggArchive, UnixToFiletimeSaturates) {
    // The third case is the last second that fits: its sum is 1844674407370, and ten million times
    // that is just below the 64-bit limit. The fourth overflows in the multiplication, the last
    // already in the addition.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 116444736000000000ull},
        {1, 116444736010000000ull},
        {1844674407370ull - 11644473600ull, 18446744073700000000ull},
        {1844674407371ull, UINT64_MAX},
        {UINT64_MAX - 5, UINT64_MAX},
    };
    for (const auto& [seconds, ticks] : cases) EXPECT_EQ(egg::unix_to_filetime(seconds), ticks) << seconds;
}

// A seek that fails must report it and leave the position alone, so that a caller can carry on
// from where it was.
TEST(HeaderSource, SeeksThatWouldOverflowFail) {
    const std::string bytes = one_file();
    io::OwnedCursor cursor(bytes);
    egg::detail::HeaderSource src(cursor);
    ASSERT_TRUE(src.start());
    // From position 5, skipping -6 would land before the start and skipping INT64_MAX would exceed
    // the signed range. UINT64_MAX is not representable as a signed offset either.
    ASSERT_TRUE(src.skip(5));
    EXPECT_FALSE(src.skip(-6));
    EXPECT_FALSE(src.skip(INT64_MAX));
    EXPECT_FALSE(src.seek_to(UINT64_MAX));
    // Going back five reaches the start only if the three failed seeks moved nothing; reading the
    // archive signature there confirms it.
    ASSERT_TRUE(src.skip(-5));
    EXPECT_EQ(src.u32().value(), w::signature::archive);
    // Far past the end: reading there is the end of the data.
    ASSERT_TRUE(src.skip(INT64_MAX - 4));
    EXPECT_EQ(src.u8().error().kind(), io::ErrorKind::UnexpectedEof);
}

// The cursor may stand beyond its data, where reads return zero bytes, but not before the start or
// past the signed 64-bit range.
TEST(IoCursor, SeeksAndReads) {
    const std::uint8_t data[] = {1, 2, 3};
    io::Cursor c(data);
    std::uint8_t buf[8];
    EXPECT_EQ(c.seek(io::Whence::End, -1).value(), 2u);
    // One byte is left from position 2, so a larger buffer gives a short read of 1, not an error.
    EXPECT_EQ(c.read(buf).value(), 1u);
    EXPECT_EQ(buf[0], 3);
    // The read moved the position to 3, hence 13.
    EXPECT_EQ(c.seek(io::Whence::Current, 10).value(), 13u);
    EXPECT_EQ(c.read(buf).value(), 0u);
    EXPECT_FALSE(c.seek(io::Whence::Current, INT64_MAX));
    EXPECT_FALSE(c.seek(io::Whence::Start, -1));
}

}  // namespace
