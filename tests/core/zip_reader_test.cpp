// The in-process ZIP reader and extraction on archives made at test time by
// Info-ZIP zip, 7zz and python3's zipfile, with damaged records patched into
// them; and the download marks read from an archive.
#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include "core_support.hpp"
#include "support/support.hpp"
#include "zip_fixtures.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using coretest::counters;
using coretest::shown;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::read_file;
using testsupport::write_file;
using zipfixtures::python;
using Unpacker::Entry;

// The "error " prefix puts failures in the same string space as listings, so one table column can
// expect either. Two errors compare equal here when their descriptions are equal.
std::string error(const PocletError& e) { return "error " + e.description(); }

// The listing as one line: each kept entry as its path (folders with a
// trailing "/", files with ":size"), then the counters that are not zero.
std::string listed(const std::string& path) {
    // Declared outside the try because list() fills the counters by reference while it builds the
    // entries, and they are read only after the loop.
    Unpacker::Result result;
    try {
        // Opening is inside the try, so a file that cannot be opened as an archive also comes back
        // as error text instead of ending the test.
        const File file = File::reading(path);
        std::string line;
        for (const Entry& e : Unpacker::list(file, result)) {
            line += (line.empty() ? "" : " ") + shown(e);
        }
        return line + counters(result);
    } catch (const PocletError& e) {
        // The error replaces the whole line: unsafe0.zip begins with a good ok.txt, yet its
        // expected row holds the error alone.
        return error(e);
    }
}

// One table row: an archive name relative to the temporary folder, and the exact line listed()
// must give for it, be it entries with counters or error text.
struct ListCase {
    std::string file;
    std::string expected;
};

// Uses EXPECT, not ASSERT, so one wrong row does not hide the rows after it; the archive name is
// printed because the row's own position is lost in the loop.
void expectListings(const TempDir& dir, const std::vector<ListCase>& table) {
    for (const auto& row : table) EXPECT_EQ(listed(dir / row.file), row.expected) << row.file;
}

// Host 0 marks a Windows-made entry and host 3, the default in make(), a Unix one. The same stored
// name or attribute is judged differently by host, so several archives here differ in that field
// only.
TEST(ZipList, NamesAndWhatIsLeftOut) {
    TempDir dir;
    python(R"PY(
make('win.zip', [dict(name='docs\\a.txt', host=0, external=0x20, data=b'x')])
make('unixslash.zip', [dict(name='docs\\a.txt', data=b'x')])
make('winfolder.zip', [dict(name='folder', host=0, external=0x10), dict(name='notempty', host=0, external=0x10, data=b'x'),
                       dict(name='unixfolder', external=0x10)])
make('dots.zip', [dict(name='a/./b//c', data=b'x'), dict(name='./'), dict(name='.'), dict(name='././/')])
make('slashes.zip', [dict(name='//')])
make('clutter.zip', [dict(name='__MACOSX/', mode=0o40755), dict(name='__MACOSX/._photo.jpg', data=b'x'),
                     dict(name='.DS_Store', data=b'x'), dict(name='Icon\r'), dict(name='sub/.Trashes/', mode=0o40755),
                     dict(name='photo.jpg', data=b'x')])
make('special.zip', [dict(name='dir/', mode=0o40755), dict(name='dir/link', mode=0o120777, data=b'../x'),
                     dict(name='fifo', mode=0o10644), dict(name='sock', mode=0o140755), dict(name='plain', mode=0o644, data=b'p')])
z = make('bzip.zip', [dict(name='d/', mode=0o40755), dict(name='d/b.bin', data=b'x')])
z.set(z.c[0] + 10, 'H', 12).set(z.c[1] + 10, 'H', 12).save()
z = make('bzipdir.zip', [dict(name='d/', mode=0o40755)])
z.set(z.c[0] + 10, 'H', 12).save()
make('empty.zip', [])
)PY",
           dir.path());
    // Empty and "." parts fall away: a/./b//c becomes a/b/c, and "./", "." and "././/" have no
    // part left and vanish uncounted. A leading slash is refused even when nothing follows it.
    // clutter.zip leaves out five entries but expects junk=3, the number of files among them.
    // Method 12 is bzip2: it stops the listing at a file, while the folder carrying the same
    // method passes.
    expectListings(dir, {
        {"win.zip", "docs/a.txt:1"},
        {"unixslash.zip", "docs\\a.txt:1"},
        // The directory attribute counts for Windows hosts and empty entries only.
        {"winfolder.zip", "folder/ notempty:1 unixfolder:0"},
        {"dots.zip", "a/b/c:1"},
        {"slashes.zip", error(PocletError::unsafePath("//"))},
        {"clutter.zip", "photo.jpg:1 junk=3"},
        {"special.zip", "dir/ plain:1 skipped=link,fifo,sock"},
        {"bzip.zip", error(PocletError::unsupported("b.bin"))},
        {"bzipdir.zip", "d/"},
        {"empty.zip", ""},
    });
}

// The unsafe entry makes the whole listing fail, although ok.txt before it is fine. The
// "__MACOSX/../x" case pins the order of checks: if clutter were dropped first, this name would
// slip by unreported.
TEST(ZipList, UnsafeNamesFailEvenAsClutter) {
    TempDir dir;
    python(R"PY(
for i, n in enumerate(['../x', 'a/../../x', '/etc/x', '__MACOSX/../x', 'a/..']):
    make(f'unsafe{i}.zip', [dict(name='ok.txt', data=b'1'), dict(name=n, data=b'x')])
make('unsafewin.zip', [dict(name='\\x', host=0, data=b'x')])
make('unsafewin2.zip', [dict(name='a\\..\\x', host=0, data=b'x')])
make('unixdots.zip', [dict(name='..\\x', data=b'x')])
z = make('unsafenul.zip', [dict(name='aZb', data=b'x')])
z.name(0, b'a\0b').save()
)PY",
           dir.path());
    // "a/.." is refused although it would not climb out of the target. From a Unix host the
    // backslash is an ordinary character, so "..\x" is one harmless file name and is listed. The
    // NUL name needs the explicit length 3, since a plain literal would end at the NUL and compare
    // as "a".
    expectListings(dir, {
        {"unsafe0.zip", error(PocletError::unsafePath("../x"))},
        {"unsafe1.zip", error(PocletError::unsafePath("a/../../x"))},
        {"unsafe2.zip", error(PocletError::unsafePath("/etc/x"))},
        {"unsafe3.zip", error(PocletError::unsafePath("__MACOSX/../x"))},
        {"unsafe4.zip", error(PocletError::unsafePath("a/.."))},
        // Named as stored, before the backslashes became separators.
        {"unsafewin.zip", error(PocletError::unsafePath("\\x"))},
        {"unsafewin2.zip", error(PocletError::unsafePath("a\\..\\x"))},
        {"unixdots.zip", "..\\x:1"},
        {"unsafenul.zip", error(PocletError::unsafePath(std::string("a\0b", 3)))},
    });
}

// Only flag bit 0 of the central record is set; the data stays plain. That is enough because
// listing judges the flag and decrypts nothing.
TEST(ZipList, EncryptedEntriesStopTheListingUnlessClutter) {
    TempDir dir;
    python(R"PY(
def encrypt(path, entries, i, method=None):
    z = make(path, entries)
    z.set(z.c[i] + 8, 'H', 1)
    if method is not None: z.set(z.c[i] + 10, 'H', method)
    z.save()
encrypt('clutter.zip', [dict(name='.DS_Store', data=b'x'), dict(name='a.txt', data=b'x')], 0)
encrypt('second.zip', [dict(name='a.txt', data=b'x'), dict(name='b.txt', data=b'x')], 1)
encrypt('link.zip', [dict(name='l', mode=0o120777, data=b'target')], 0)
encrypt('bzip.zip', [dict(name='b', data=b'x')], 0, 12)
)PY",
           dir.path());
    // The order of the checks shows in the rows: clutter is dropped before the flag counts, but
    // encryption is reported ahead of both the skipping of links and the unsupported method 12. In
    // second.zip the readable a.txt does not save the listing.
    expectListings(dir, {
        {"clutter.zip", "a.txt:1 junk=1"},
        {"second.zip", error(PocletError::encrypted())},
        {"link.zip", error(PocletError::encrypted())},
        {"bzip.zip", error(PocletError::encrypted())},
    });
}

TEST(ZipList, LegacyAndUnicodeNames) {
    TempDir dir;
    python(R"PY(
raw = b'\xb0\xa1.txt'  # code page 949
z = make('cp949.zip', [dict(name='XX.txt', data=b'x')])
z.name(0, raw).save()
z = make('flagged.zip', [dict(name='\u00e9\u00e9.txt', data=b'x')])  # bit 11 set by zipfile
z.name(0, b'\xb0\xa1\xb0\xa1.txt').save()
make('nfd.zip', [dict(name='\u1112\u1161\u11ab.txt', data=b'x'), dict(name='\u1112\u1161\u11ab/\ud55c.txt', data=b'x')])
make('nfc.zip', [dict(name='\ud55c.txt', data=b'x')])
z = make('up_good.zip', [dict(name='XX.txt', data=b'x', extra=upath(raw, '\uc0c8 \uc774\ub984.txt'))])
z.name(0, raw).save()
make('up_ascii.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', '\uc0c8.txt'))])
z = make('up_badcrc.zip', [dict(name='XX.txt', data=b'x', extra=upath(raw, '\uc0c8.txt', crc=zlib.crc32(raw) ^ 1))])
z.name(0, raw).save()
make('up_version.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', '\uc0c8.txt', version=2))])
make('up_notutf8.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', b'\xff\xfe'))])
make('up_empty.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', b''))])
make('up_nfd.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', '\u1112\u1161\u11ab.txt'))])
make('up_after.zip', [dict(name='old.txt', data=b'x', extra=struct.pack('<HHI', 0xCAFE, 4, 0) + upath(b'old.txt', '\uc0c8.txt'))])
z = make('up_overrun.zip', [dict(name='old.txt', data=b'x', extra=upath(b'old.txt', '\uc0c8.txt'))])
z.set(z.c[0] + 46 + 7 + 2, 'H', 5 + 7 + 1).save()  # one byte past the field
)PY",
           dir.path());
    // In flagged.zip bit 11 promises UTF-8, but the bytes are not valid UTF-8, so they are decoded
    // as code page 949 all the same. A Unicode path block counts only if its version is 1, its CRC
    // matches the stored name, and its text is non-empty UTF-8; otherwise the stored name is used,
    // which up_badcrc.zip then decodes as code page 949. up_overrun.zip declares 13 bytes where 12
    // are present, so its block is ignored rather than read past the field.
    expectListings(dir, {
        {"cp949.zip", "\uAC00.txt:1 fixed=1"},
        {"flagged.zip", "\uAC00\uAC00.txt:1 fixed=1"},
        // Only the last part's form is judged.
        {"nfd.zip", "\uD55C.txt:1 \uD55C/\uD55C.txt:1 fixed=1"},
        {"nfc.zip", "\uD55C.txt:1"},
        {"up_good.zip", "\uC0C8 \uC774\uB984.txt:1 fixed=1"},
        {"up_ascii.zip", "\uC0C8.txt:1"},
        {"up_badcrc.zip", "\uAC00.txt:1 fixed=1"},
        {"up_version.zip", "old.txt:1"},
        {"up_notutf8.zip", "old.txt:1"},
        {"up_empty.zip", "old.txt:1"},
        {"up_nfd.zip", "\uD55C.txt:1 fixed=1"},
        {"up_after.zip", "\uC0C8.txt:1"},
        {"up_overrun.zip", "old.txt:1"},
    });
}

// Each archive has one record bent by a patch, mostly placed just past a limit, so a bounds check
// that is off by one changes a row.
TEST(ZipList, DamagedRecords) {
    TempDir dir;
    python(R"PY(
one = [dict(name='a', data=b'x')]
open('short.zip', 'wb').write(b'PK\x05\x06' + bytes(17))
open('noend.zip', 'wb').write(b'x' * 1000)
make('fakeend.zip', one, comment=b'PK\x05\x06' + bytes(16) + b'\xff\xff')
z = make('count.zip', one); z.set(z.end + 8, 'H', 2).set(z.end + 10, 'H', 2).save()
z = make('signature.zip', one); z.set(z.c[0], 'I', 0x02014b51).save()
z = make('namelength.zip', one); z.set(z.c[0] + 28, 'H', 200).save()
z = make('offset.zip', one); z.set(z.c[0] + 42, 'I', len(z.b) - 29).save()
z = make('lastoffset.zip', one); z.set(z.c[0] + 42, 'I', len(z.b) - 30).save()
z = make('packed.zip', one); z.set(z.c[0] + 20, 'I', len(z.b) + 1).save()
z = make('diroffset.zip', one); z.set(z.end + 16, 'I', len(z.b) + 1).save()
z = make('dirsize.zip', one); z.set(z.end + 12, 'I', len(z.b)).save()
z = make('z64extra.zip', [dict(name='a', data=b'hello', extra=struct.pack('<HHQQ', 1, 16, 5, 5))])
z.set(z.c[0] + 20, 'I', 0xFFFFFFFF).set(z.c[0] + 24, 'I', 0xFFFFFFFF).save()
z = make('z64short.zip', [dict(name='a', data=b'hello', extra=struct.pack('<HHQ', 1, 8, 5))])
z.set(z.c[0] + 20, 'I', 0xFFFFFFFF).set(z.c[0] + 24, 'I', 0xFFFFFFFF).save()
z = make('z64negative.zip', [dict(name='a', data=b'hello', extra=struct.pack('<HHQ', 1, 8, 1 << 63))])
z.set(z.c[0] + 24, 'I', 0xFFFFFFFF).save()
)PY",
           dir.path());
    // 21 bytes is one less than the 22 of the smallest end record. short.zip has the same length
    // but starts with the right signature, so the two cover the length check with and without a
    // match.
    write_file(dir / "tiny.zip", std::string(21, 'P'));
    // Damage in the directory is reported under the archive's file name, whereas extraction
    // reports damage in the data under the entry's name.
    auto named = [](const char* file) { return error(PocletError::damaged(file)); };
    // A local header takes 30 bytes: an offset 29 bytes before the end fails and one 30 bytes
    // before it passes, since listing does not look at what stands there. The size 0xFFFFFFFF
    // sends the reader to the Zip64 extra field. z64extra.zip holds both 8-byte values,
    // z64short.zip holds one where two are needed, and 1 << 63 does not fit a signed 64-bit size.
    expectListings(dir, {
        {"tiny.zip", error(PocletError::notZip())},
        {"short.zip", error(PocletError::notZip())},
        {"noend.zip", error(PocletError::notZip())},
        // A signature in the comment whose own comment would run past the end.
        {"fakeend.zip", "a:1"},
        {"count.zip", named("count.zip")},
        {"signature.zip", named("signature.zip")},
        {"namelength.zip", named("namelength.zip")},
        {"offset.zip", named("offset.zip")},
        {"lastoffset.zip", "a:1"},
        {"packed.zip", named("packed.zip")},
        {"diroffset.zip", named("diroffset.zip")},
        {"dirsize.zip", named("dirsize.zip")},
        {"z64extra.zip", "a:5"},
        {"z64short.zip", named("z64short.zip")},
        {"z64negative.zip", named("z64negative.zip")},
    });
}

// zip's -fz forces Zip64 records even for this five-byte file, so the path can be tested without a
// huge archive.
TEST(ZipList, Zip64EndRecords) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    write_file(dir / "a.txt", "hello");
    // The lambda is called on the spot to build options with the working folder set, because the
    // command uses relative names.
    ASSERT_EQ(testsupport::sh("zip -q -fz z64.zip a.txt", [&] {
                  testsupport::RunOptions o;
                  o.cwd = dir.path();
                  return o;
              }()).status,
              0);
    // The locator is 20 bytes long and ends where the end record begins, and its 8-byte offset
    // field starts at byte 8. Every variant is loaded afresh from z64.zip and saved under another
    // name, so no patch carries over to the next.
    python(R"PY(
z = Zip('z64.zip')
locator = z.end - 20
z.set(z.end + 8, 'H', 0).set(z.end + 10, 'H', 0).set(z.end + 12, 'I', 0).set(z.end + 16, 'I', 0).save('ownfields.zip')
z = Zip('z64.zip'); z.set(locator + 8, 'Q', len(z.b) - 55).save('beyond.zip')
z = Zip('z64.zip'); z.set(locator + 8, 'Q', len(z.b) - 56).save('last.zip')
z = Zip('z64.zip'); z.set(locator + 8, 'Q', 0).save('nosignature.zip')
z = Zip('z64.zip'); z.set(locator + 8, 'Q', 1 << 63).save('negative.zip')
)PY",
           dir.path());
    // A Zip64 record is at least 56 bytes, so 55 left fails on length and 56 left fails on the
    // signature. Offset 0 holds the first local header, which fails on its signature too.
    expectListings(dir, {
        {"z64.zip", "a.txt:5"},
        // With a locator the Zip64 record decides, whatever the end record says.
        {"ownfields.zip", "a.txt:5"},
        {"beyond.zip", error(PocletError::damaged("beyond.zip"))},
        {"last.zip", error(PocletError::damaged("last.zip"))},  // 56 bytes there, but not a Zip64 record
        {"nosignature.zip", error(PocletError::damaged("nosignature.zip"))},
        {"negative.zip", error(PocletError::damaged("negative.zip"))},
    });
}

// These archives carry what the python fixtures lack: comments on the archive and on entries,
// sizes written after the data, real AES encryption and real bzip2 data.
TEST(ZipList, ArchivesFromOtherTools) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    TempDir dir;
    testsupport::RunOptions in;
    in.cwd = dir.path();
    testsupport::make_dirs(dir / "d/sub");
    write_file(dir / "d/a.txt", "hello");
    write_file(dir / "d/sub/b.txt", std::string(1000, 'b'));
    write_file(dir / "d/c.txt", std::string(5000, 'c'));
    ASSERT_EQ(symlink("a.txt", (dir / "d/link").c_str()), 0);
    // With -z, zip reads the archive comment from standard input. The input is cleared after use
    // so that the next command does not receive it.
    in.input = "archive comment\n";
    ASSERT_EQ(testsupport::sh("cd d && zip -q -r -y -z ../links.zip a.txt link sub", in).status, 0);
    in.input.clear();
    // Through a pipe zip cannot seek back to complete the local header, so CRC and sizes follow
    // the data and only the central directory has them up front. The listing must still show 5 and
    // 1000.
    ASSERT_EQ(testsupport::sh("cd d && zip -q -r - a.txt sub | cat > ../pipe.zip", in).status, 0);
    // With -c, zip asks for one line per entry, hence two lines for two files. The comments
    // lengthen the central records, which the reader has to step over to find the second entry.
    in.input = "first\nsecond\n";
    ASSERT_EQ(testsupport::sh("cd d && zip -q -c ../comments.zip a.txt sub/b.txt", in).status, 0);
    in.input.clear();
    ASSERT_EQ(testsupport::sh("cd d && 7zz a -tzip -psecret -mem=AES256 ../aes.zip a.txt >/dev/null", in).status, 0);
    ASSERT_EQ(testsupport::sh("cd d && 7zz a -tzip -mm=BZip2 ../bzip2.zip c.txt >/dev/null", in).status, 0);
    expectListings(dir, {
        {"links.zip", "a.txt:5 sub/ sub/b.txt:1000 skipped=link"},
        {"pipe.zip", "a.txt:5 sub/ sub/b.txt:1000"},
        {"comments.zip", "a.txt:5 sub/b.txt:1000"},
        {"aes.zip", error(PocletError::encrypted())},
        {"bzip2.zip", error(PocletError::unsupported("c.txt"))},
    });
}

// Extraction -------------------------------------------------------------

std::vector<Entry> entriesOf(const File& file) {
    // The counters are thrown away here, as the extraction tests need only the entries. Skipped
    // and clutter entries are not in the list, so an index into it counts kept entries only.
    Unpacker::Result result;
    return Unpacker::list(file, result);
}

// Returns "ok" or the error text, so outcomes fit in a table. An index past the list throws
// std::out_of_range from at(), which is not caught here and fails the test instead of looking like
// an archive error.
std::string extracted(const std::string& archive, std::size_t index, const std::string& target) {
    Job job;
    try {
        const File file = File::reading(archive);
        Unpacker::extract(entriesOf(file).at(index), file, target, job);
        return "ok";
    } catch (const PocletError& e) {
        return error(e);
    }
}

// lstat looks at the path itself, so a link would not be mistaken for its target. The mask keeps
// the setuid, setgid and sticky bits so that a leaked one shows. For a missing file the zeroed
// struct gives 0, which matches no expected mode.
mode_t permissions(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A missing file gives 0, the epoch, which fails both comparisons made with it.
std::time_t modified(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mtime;
}

// Data with long runs and noise, so Deflate streams span several chunks.
std::string sample(std::size_t size) {
    std::string s(size, '\0');
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes in
    // every run.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Blocks of 4096 bytes alternate: 0 to 4095 are 'a', 4096 to 8191 are noise, and so on.
        // The noise takes the top byte of x because the low bits of such a generator repeat
        // quickly.
        s[i] = (i / 4096) % 2 ? static_cast<char>(x >> 24) : 'a';
    }
    return s;
}

TEST(ZipExtract, StoredAndDeflateFromEveryWriter) {
    REQUIRE_TOOL("zip");
    TempDir dir;
    testsupport::RunOptions in;
    in.cwd = dir.path();
    const std::string big = sample(1 << 20);
    write_file(dir / "big.bin", big);
    write_file(dir / "empty.txt", "");
    // The four writers differ in where the sizes stand: in the local header for deflated and
    // stored data, in Zip64 fields with -fz, and after the data when piped.
    ASSERT_EQ(testsupport::sh("zip -q deflate.zip big.bin empty.txt && zip -q -0 stored.zip big.bin empty.txt"
                              " && zip -q -fz z64.zip big.bin empty.txt && zip -q - big.bin empty.txt | cat > pipe.zip",
                              in)
                  .status,
              0);
    python("make('py.zip', [dict(name='big.bin', data=open('big.bin','rb').read(), method=D), dict(name='empty.txt', method=D)])",
           dir.path());
    for (const char* archive : {"deflate.zip", "stored.zip", "z64.zip", "pipe.zip", "py.zip"}) {
        const File file = File::reading(dir / archive);
        const auto entries = entriesOf(file);
        // Must be fatal, since entries[0] and entries[1] are used below.
        ASSERT_EQ(entries.size(), 2u) << archive;
        Job job;
        // The total is the unpacked size of big.bin, so a fraction of exactly 1.0 shows that
        // extraction reported every byte once.
        job.setTotal(entries[0].size);
        const std::string out = dir / (std::string(archive) + ".out");
        Unpacker::extract(entries[0], file, out, job);
        // Compared inside EXPECT_TRUE so that a mismatch does not print a megabyte of data twice.
        EXPECT_TRUE(read_file(out) == big) << archive;
        EXPECT_EQ(job.fraction(), 1.0) << archive;
        Unpacker::extract(entries[1], file, out + ".empty", job);
        EXPECT_EQ(read_file(out + ".empty"), "") << archive;
    }
}

// The size, CRC and packed length are patched in the central record only, and the local header
// keeps the right values. The errors therefore show that extraction goes by the central record.
TEST(ZipExtract, DamageIsFoundBeforeItIsWritten) {
    TempDir dir;
    // In garbage.zip the data starts after the 30 header bytes and the 5 of "d.bin". A first byte
    // of 0xFF selects the reserved Deflate block type 3, so inflating fails at once.
    python(R"PY(
data = bytes(range(256)) * 64
z = make('longer.zip', [dict(name='s.bin', data=b'hello!')]); z.set(z.c[0] + 24, 'I', 5).save()
z = make('shorter.zip', [dict(name='s.bin', data=b'hello!')]); z.set(z.c[0] + 24, 'I', 7).save()
z = make('early.zip', [dict(name='d.bin', data=data, method=D)]); z.set(z.c[0] + 20, 'I', struct.unpack_from('<I', z.b, z.c[0] + 20)[0] - 2).save()
z = make('crc.zip', [dict(name='d.bin', data=data, method=D)]); z.set(z.c[0] + 16, 'I', zlib.crc32(data) ^ 1).save()
z = make('bomb.zip', [dict(name='zeros', data=bytes(1 << 20), method=D)]); z.set(z.c[0] + 24, 'I', 1000).save()
z = make('garbage.zip', [dict(name='d.bin', data=data, method=D)]); z.b[z.l[0] + 30 + 5] = 0xFF; z.b[z.l[0] + 30 + 6] = 0xFF; z.save()
z = make('local.zip', [dict(name='s.bin', data=b'hello')]); z.set(z.l[0], 'I', 0).save()
z = make('nodata.zip', [dict(name='d.bin', data=data, method=D)]); z.set(z.c[0] + 20, 'I', 0).save()
z = make('emptycrc.zip', [dict(name='e', data=b'')]); z.set(z.c[0] + 16, 'I', 1).save()
)PY",
           dir.path());
    struct Case {
        std::string archive;
        std::string expected;
        // Left empty where the amount depends on how far the inflater gets before it notices the
        // damage.
        std::optional<std::size_t> written;  // bytes on disk afterwards, where known
    };
    // Surplus data is caught before writing: longer.zip holds 6 bytes for a declared 5 and writes
    // none, and bomb.zip unpacks to a mebibyte for a declared 1000. Missing data shows only at the
    // end, so shorter.zip has its 6 bytes on disk. A wrong CRC is known only after all 256 * 64 =
    // 16384 bytes are out.
    const Case table[] = {
        {"longer.zip", error(PocletError::damaged("s.bin")), 0},
        {"shorter.zip", error(PocletError::damaged("s.bin")), 6},
        {"early.zip", error(PocletError::damaged("d.bin")), std::nullopt},
        {"crc.zip", error(PocletError::damaged("d.bin")), 16384},
        {"bomb.zip", error(PocletError::damaged("zeros")), 0},
        {"garbage.zip", error(PocletError::damaged("d.bin")), std::nullopt},
        {"local.zip", error(PocletError::damaged("s.bin")), 0},
        {"nodata.zip", error(PocletError::damaged("d.bin")), 0},
        {"emptycrc.zip", error(PocletError::damaged("e")), 0},
    };
    for (const auto& row : table) {
        const std::string out = dir / (row.archive + ".out");
        EXPECT_EQ(extracted(dir / row.archive, 0, out), row.expected) << row.archive;
        // Where extraction fails before creating the file there is nothing to measure, so a row
        // with 0 accepts both no file and an empty one.
        if (row.written && exists(out)) {
            EXPECT_EQ(read_file(out).size(), *row.written) << row.archive;
        }
    }
}

// Listing has to come before the cut: the end record is at the tail of the file and is gone
// afterwards. The open File then meets a shorter file than it listed.
TEST(ZipExtract, ArchiveCutInsideTheData) {
    TempDir dir;
    python("make('a.zip', [dict(name='big.bin', data=bytes(range(256)) * 4096)])", dir.path());
    const File file = File::reading(dir / "a.zip");
    const auto entries = entriesOf(file);
    ASSERT_EQ(truncate((dir / "a.zip").c_str(), 400000), 0);
    Job job;
    try {
        Unpacker::extract(entries[0], file, dir / "out", job);
        ADD_FAILURE() << "extracted";
    } catch (const PocletError& e) {
        // The error names the archive, not big.bin, because here the archive itself has run out.
        EXPECT_EQ(e, PocletError::damaged("a.zip"));
    }
    // The file is kept as far as it got; the caller's temporary folder goes.
    EXPECT_EQ(read_file(dir / "out").size(), 262144u);
}

TEST(ZipExtract, PermissionsAndTimes) {
    TempDir dir;
    // The patch clears the DOS date of the sixth entry, nodate, at byte 14 of its central record.
    python(R"PY(
make('modes.zip', [dict(name='x755', mode=0o100755, data=b'1'), dict(name='x666', mode=0o100666, data=b'1'),
                   dict(name='x4777', mode=0o104777, data=b'1'), dict(name='x700', mode=0o100700, data=b'1'),
                   dict(name='win', host=0, external=0x20, data=b'1'), dict(name='nodate', data=b'1')])
z = Zip('modes.zip'); z.set(z.c[5] + 14, 'H', 0).save()
)PY",
           dir.path());
    // The rows must stay in the order of the archive's entries, as the index is used for both. The
    // expected modes lose setuid and write access for group and others: 0666 becomes 0644 and
    // 04777 becomes 0755. The Windows entry has no Unix mode and gets 0644.
    const std::pair<const char*, mode_t> table[] = {
        {"x755", 0755}, {"x666", 0644}, {"x4777", 0755}, {"x700", 0700}, {"win", 0644}, {"nodate", 0644},
    };
    // Taken before the first extraction, so a file that keeps its extraction time cannot be older.
    const std::time_t before = std::time(nullptr);
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const std::string out = dir / (std::string(table[i].first) + ".out");
        EXPECT_EQ(extracted(dir / "modes.zip", i, out), "ok");
        EXPECT_EQ(permissions(out), table[i].second) << table[i].first;
    }
    // This is make()'s default date, 2021-06-15 13:45:30: tm_year counts from 1900 and tm_mon from
    // 0. DOS times have no zone, so local time is used, with -1 leaving daylight saving to mktime.
    // They step by two seconds, and the even 30 survives exactly.
    std::tm when{};
    when.tm_year = 121;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 30;
    when.tm_isdst = -1;
    EXPECT_EQ(modified(dir / "x755.out"), std::mktime(&when));
    // No DOS date: the extraction time stays.
    EXPECT_GE(modified(dir / "nodate.out"), before);
}

TEST(ZipExtract, TargetsAndCancellation) {
    TempDir dir;
    python("make('a.zip', [dict(name='big.bin', data=bytes(range(256)) * 4096, method=D)])", dir.path());
    const File file = File::reading(dir / "a.zip");
    const auto entries = entriesOf(file);
    {
        // An existing target is refused and its content left alone, so extraction never overwrites
        // a file.
        write_file(dir / "taken", "keep");
        Job job;
        EXPECT_THROW(Unpacker::extract(entries[0], file, dir / "taken", job), PocletError);
        EXPECT_EQ(read_file(dir / "taken"), "keep");
    }
    {
        Job job;
        // Cancelled before the start, so the outcome does not depend on timing. The entry unpacks
        // to 1 MiB, four batches, which leaves room to see that it stops after one.
        job.cancel();
        try {
            Unpacker::extract(entries[0], file, dir / "cancelled", job);
            ADD_FAILURE() << "not cancelled";
        } catch (const PocletError& e) {
            EXPECT_EQ(e, PocletError::cancelled());
        }
        // Noticed after the first written batch.
        EXPECT_EQ(read_file(dir / "cancelled").size(), 262144u);
    }
}

TEST(ZipExtract, FullDisk) {
    // The archive lies in the ordinary temporary folder and only the output goes to the 64 KiB
    // file system, so it is the write of the 1 MiB file that runs out of space.
    testsupport::SmallFs fs(64 * 1024);
    if (!fs.ok()) GTEST_SKIP() << "cannot mount a small file system here";
    TempDir dir;
    python("make('a.zip', [dict(name='big.bin', data=bytes(range(256)) * 4096, method=D)])", dir.path());
    EXPECT_EQ(extracted(dir / "a.zip", 0, fs.path() + "/big.bin"), error(PocletError::noSpace()));
}

// Download marks -----------------------------------------------------------

TEST(Quarantine, CopiesTheMarksOfADownload) {
    TempDir dir;
    write_file(dir / "a.zip", "");
    write_file(dir / "plain.zip", "");
    const std::string q = "0083;65f1a2b3;Browser;";
    const std::string url = "https://example.org/a.zip";
    // The first attribute doubles as the probe for support: if it cannot be set the test is
    // skipped, and after it a failure to set the others is a real one.
    if (setxattr((dir / "a.zip").c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0)
        GTEST_SKIP() << "this volume keeps no user attributes";
    ASSERT_EQ(setxattr((dir / "a.zip").c_str(), "user.com.apple.quarantine", q.data(), q.size(), 0), 0);
    // An unrelated attribute, which must not turn up among the marks.
    ASSERT_EQ(setxattr((dir / "a.zip").c_str(), "user.other", "x", 1, 0), 0);
    ASSERT_EQ(symlink("a.zip", (dir / "link.zip").c_str()), 0);

    const Unpacker::Quarantine expected = {
        {"user.com.apple.quarantine", std::vector<std::uint8_t>(q.begin(), q.end())},
        {"user.xdg.origin.url", std::vector<std::uint8_t>(url.begin(), url.end())},
    };
    EXPECT_EQ(Unpacker::quarantine(dir / "a.zip"), expected);
    EXPECT_EQ(Unpacker::quarantine(dir / "link.zip"), expected);  // links are followed
    // A file without marks and a file that does not exist both give nullopt, neither an empty set
    // nor an exception.
    EXPECT_EQ(Unpacker::quarantine(dir / "plain.zip"), std::nullopt);
    EXPECT_EQ(Unpacker::quarantine(dir / "missing.zip"), std::nullopt);

    // The same marks go onto what is extracted.
    write_file(dir / "out", "");
    // A round trip: reading the marks back from the new file must give the same set as the
    // archive's own.
    EXPECT_TRUE(platform::setAttributes(dir / "out", *Unpacker::quarantine(dir / "a.zip")));
    EXPECT_EQ(Unpacker::quarantine(dir / "out"), expected);
}

}  // namespace
