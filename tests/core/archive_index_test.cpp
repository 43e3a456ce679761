// The archive index: ZIP in-process first, the engine for other formats and
// for encrypted ZIP archives, the judging of the engine's items, and the
// members the preview shows, compared with what 7zz and unrar list.
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Unpacker.hpp"

#include "core_support.hpp"
#include "support/support.hpp"
#include "zip_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <unistd.h>

namespace {

using coretest::counters;
using coretest::shown;
using testsupport::TempDir;
using testsupport::write_file;
using Unpacker::Entry;
using Unpacker::Member;

// Builds small archives in temporary folders, lists them through Unpacker::readIndex or
// Unpacker::contents and compares the outcome with a literal or with another program's listing.
// Index tests go through indexed(), which turns a result or a thrown PocletError into one line, so
// successes and refusals share a table. The engine is chosen by a static setter and not per call,
// so every test sets it before it lists anything. The ContentsLikeOtherListers tests reduce both
// sides to Row values, which leave out ids, checksums and lock marks.
const std::string kFake = FAKE_ENGINE;
// Used where real archives are listed. With kFake the test writes the engine's answer into the
// archive file itself, either item JSON or an exit line.
const std::string kEngine = POCLET_ENGINE;

// 사진 and 한 decomposed into conjoining jamo.
const std::string kPhotoNfd = "\u1109\u1161\u110C\u1175\u11AB";
const std::string kHanNfd = "\u1112\u1161\u11AB";

// The prefix keeps a failure from ever equalling a listing, as those begin with "zip:" or
// "engine:".
std::string error(const PocletError& e) { return "error " + e.description(); }

// Running in the folder lets commands name members relatively, so archives store "docs/..." and
// not the temporary path.
testsupport::RunOptions inDir(const std::string& cwd) {
    testsupport::RunOptions o;
    o.cwd = cwd;
    return o;
}

// The defaults describe an ordinary one-byte file. An item with skip set is expected in
// Result::skipped and not among the entries.
nlohmann::json item(const std::string& name, std::int64_t size = 1, bool folder = false, bool skip = false,
                    bool locked = false) {
    return {{"name", name}, {"size", size}, {"folder", folder}, {"locked", locked}, {"crc", 7}, {"skip", skip}};
}

// The index as one line: each entry as path (folders "/", files ":size"),
// "#engineID" and "!" when locked, then the counters that are not zero.
std::string indexed(const std::string& path, const std::optional<std::string>& password = std::nullopt) {
    // A fresh result for each call, so the counters at the end belong to this archive alone.
    Unpacker::Result result;
    Job job;
    try {
        // Opened inside the try, so a file that cannot be opened also comes back as an error line.
        const File file = File::reading(path);
        // The listing is set only when the engine did the work, which is how the line's prefix
        // tells the two routes apart.
        auto [entries, listing] = Unpacker::readIndex(file, path, password, result, job);
        std::string line = listing ? "engine:" : "zip:";
        for (const Entry& e : entries) {
            line += " " + shown(e);
            // The ID is the item's place in the engine's list, dropped items included: after "",
            // "." and "./" the entry "a" is still #3.
            if (e.engineID) line += "#" + std::to_string(*e.engineID);
            if (e.locked) line += "!";
        }
        return line + counters(result);
    } catch (const PocletError& e) {
        return error(e);
    }
}

// Joins the given number of one-letter parts: deep(3) is "d/d/d". Used to stand on both sides of
// the depth limit, where 256 parts pass and 257 are refused.
std::string deep(int parts) {
    std::string name;
    for (int i = 0; i < parts; ++i) name += (i ? "/" : "") + std::string("d");
    return name;
}

// The inner braces of a row make a JSON array, even around a single item, and that array is the
// whole content of the fake archive.
struct JudgeCase {
    nlohmann::json items;
    std::string expected;
};

// An unsafe item fails the whole call, while clutter and links are only left out and counted. Each
// row is written to its own file and listed through the fake engine.
TEST(ArchiveIndex, JudgesTheEnginesItemsInOrder) {
    ArchiveEngine::setExecutable(kFake);
    TempDir dir;
    // A drive letter counts only as the first real part, so "./C:" is refused and "a/C:" passes.
    // Names that come to nothing are dropped, yet a negative size is refused even on them and on
    // folders. Composing a file's own name adds to fixed; composing only its folder's name does
    // not.
    const JudgeCase table[] = {
        {{item("a/../b")}, error(PocletError::unsafePath("a/../b"))},
        {{item("/x")}, error(PocletError::unsafePath("/x"))},
        {{item("///")}, error(PocletError::unsafePath("///"))},
        {{item("C:/x")}, error(PocletError::unsafePath("C:/x"))},
        {{item("./C:")}, error(PocletError::unsafePath("./C:"))},
        {{item("a/C:")}, "engine: a/C::1#0"},
        {{item(std::string("a\0b", 3))}, error(PocletError::unsafePath(std::string("a\0b", 3)))},
        {{item(deep(257))}, error(PocletError::unsafePath(deep(257)))},
        {{item(deep(256))}, "engine: " + deep(256) + ":1#0"},
        {{item(""), item("."), item("./"), item("a")}, "engine: a:1#3"},
        {{item("", -1)}, error(PocletError::unsafePath(""))},
        {{item("a", -1)}, error(PocletError::unsafePath("a"))},
        {{item("d", -1, true)}, error(PocletError::unsafePath("d"))},
        // Unsafe wins over being a link or clutter.
        {{item("../link", 1, false, true)}, error(PocletError::unsafePath("../link"))},
        {{item("__MACOSX/../x")}, error(PocletError::unsafePath("__MACOSX/../x"))},
        {{item("dir/", 0, true), item("dir/link", 5, false, true), item("dir/a")}, "engine: dir/#0 dir/a:1#2 skipped=link"},
        {{item("__MACOSX", 0, true), item("__MACOSX/._a"), item("._b"), item("Icon\r"), item("c")}, "engine: c:1#4 junk=4"},
        {{item(".DS_Store"), item("a.txt", 3, false, false, true)}, "engine: a.txt:3#1! junk=1"},
        // Folders carry no size; links keep their stored form in `skipped`.
        {{item("f", 99, true), item("d/" + kHanNfd, 1, false, true)}, "engine: f/#0 skipped=" + kHanNfd},
        {{item(kHanNfd + ".txt")}, "engine: \uD55C.txt:1#0 fixed=1"},
        {{item(kHanNfd + "/b.txt")}, "engine: \uD55C/b.txt:1#0"},
        {{item("a\\b")}, "engine: a\\b:1#0"},
    };
    int n = 0;
    for (const auto& row : table) {
        // The extension sends the file to the engine, and the number keeps the cases from
        // overwriting each other.
        const std::string archive = dir / ("case" + std::to_string(n++) + ".egg");
        write_file(archive, row.items.dump());
        // The message is cut to 200 characters because the rows with hundreds of parts would flood
        // it.
        EXPECT_EQ(indexed(archive), row.expected) << row.items.dump().substr(0, 200);
    }
}

// The listing keeps all four items while the entries keep two, so an engineID has to index the
// listing and not the entries.
TEST(ArchiveIndex, KeepsTheEnginesListingAsReceived) {
    ArchiveEngine::setExecutable(kFake);
    TempDir dir;
    const nlohmann::json items = {item("._x"), item("a", 5), item("l", 1, false, true), item(kHanNfd)};
    write_file(dir / "a.7z", items.dump());
    const File file = File::reading(dir / "a.7z");
    Unpacker::Result result;
    Job job;
    auto [entries, listing] = Unpacker::readIndex(file, dir / "a.7z", std::nullopt, result, job);
    // An assertion and not an expectation, since the next lines dereference the optional.
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, ArchiveEngine::decode(items.dump()));
    // The decomposed name as the engine sent it, byte for byte.
    EXPECT_TRUE(Names::sameBytes(listing->back().name, kHanNfd));
    // "._x" is clutter and "l" a link, which leaves "a" with ID 1 and the Korean name with ID 3.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].engineID, 3);
}

TEST(ArchiveIndex, ZipFirstInProcessWhateverTheExtension) {
    // A stand-in engine that fails every run, so only in-process listing passes.
    ArchiveEngine::setExecutable("/nonexistent/poclet-engine");
    TempDir dir;
    // The same one-member ZIP under five names: usual, upper case, foreign extension, no
    // extension, and an extension with nothing before it.
    zipfixtures::python(R"PY(
for n in ['a.zip', 'b.ZIP', 'c.bin', 'noextension', '.zip']:
    make(n, [dict(name='x.txt', data=b'abc')])
)PY",
                        dir.path());
    write_file(dir / "text", "not an archive");
    write_file(dir / "text.bin", "not an archive");
    EXPECT_EQ(indexed(dir / "a.zip"), "zip: x.txt:3");
    EXPECT_EQ(indexed(dir / "b.ZIP"), "zip: x.txt:3");
    EXPECT_EQ(indexed(dir / "c.bin"), "zip: x.txt:3");
    EXPECT_EQ(indexed(dir / "noextension"), "zip: x.txt:3");
    EXPECT_EQ(indexed(dir / ".zip"), "zip: x.txt:3");
    // The error must be notZip. Had the text been handed on to the engine, the missing executable
    // would have shown as moduleMissing, as it does for the .rar below.
    EXPECT_EQ(indexed(dir / "text"), error(PocletError::notZip()));
    EXPECT_EQ(indexed(dir / "text.bin"), error(PocletError::notZip()));
    // Other formats never go through the ZIP reader.
    ASSERT_EQ(rename((dir / "a.zip").c_str(), (dir / "a.rar").c_str()), 0);
    EXPECT_EQ(indexed(dir / "a.rar"), error(PocletError::moduleMissing()));
}

TEST(ArchiveIndex, EncryptedZipGoesToTheEngine) {
    REQUIRE_TOOL("7zz");
    ArchiveEngine::setExecutable(kEngine);
    TempDir dir;
    write_file(dir / ".DS_Store", "junk");
    write_file(dir / "a.txt", "secret text");
    // The clutter is named first so that it comes before the encrypted member: it is already
    // counted when the listing switches to the engine. It also takes ID 0, which makes a.txt #1.
    ASSERT_EQ(testsupport::sh("7zz a -tzip -psecret -mem=AES256 x.zip .DS_Store a.txt >/dev/null", inDir(dir.path()))
                  .status,
              0);
    // Hard links give the same archive further names without packing it again.
    ASSERT_EQ(link((dir / "x.zip").c_str(), (dir / "X.ZIP").c_str()), 0);
    ASSERT_EQ(link((dir / "x.zip").c_str(), (dir / "x.bin").c_str()), 0);
    // The clutter counted before the switch is not counted twice.
    EXPECT_EQ(indexed(dir / "x.zip"), "engine: a.txt:11#1! junk=1");
    EXPECT_EQ(indexed(dir / "X.ZIP"), "engine: a.txt:11#1! junk=1");
    // The engine is asked under the archive's own extension, which it refuses.
    EXPECT_EQ(indexed(dir / "x.bin"), error(PocletError::unsupported("x.bin")));
}

TEST(Contents, MembersCountOnlyKeptEntries) {
    ArchiveEngine::setExecutable(kFake);
    TempDir dir;
    // The modes make docs/ a folder (040000) and docs/l a symbolic link (0120000). Each of the two
    // junk.zip entries is clutter.
    zipfixtures::python(R"PY(
make('a.zip', [dict(name='.DS_Store', data=b'j'), dict(name='docs/', mode=0o40755),
               dict(name='docs/\u1112\u1161\u11ab.txt', data=b'abc'), dict(name='docs/l', mode=0o120777, data=b'x')])
make('junk.zip', [dict(name='__MACOSX/', mode=0o40755), dict(name='__MACOSX/._a', data=b'x')])
make('empty.zip', [])
)PY",
                        dir.path());
    // IDs run over the kept members only: docs/ is second in the archive but gets 0. Folder paths
    // lose their slash, names are composed, and the last value is the CRC-32 of "abc".
    const std::vector<Member> expected = {
        {0, "docs", 0, true, false, 0},
        {1, "docs/\uD55C.txt", 3, false, false, 0x352441C2},
    };
    const auto members = Unpacker::contents(dir / "a.zip", std::nullopt);
    EXPECT_EQ(members, expected);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(Names::sameBytes(members[1].path, "docs/\uD55C.txt"));

    // Gives "listed" on success, which no error text can equal as those start with "error ". An
    // unexpected listing therefore fails the comparison instead of passing unnoticed.
    auto failure = [](const std::string& path, const std::optional<std::string>& password = std::nullopt) {
        try {
            Unpacker::contents(path, password);
            return std::string("listed");
        } catch (const PocletError& e) {
            return error(e);
        }
    };
    // An archive whose entries are all dropped is treated like one that has none.
    EXPECT_EQ(failure(dir / "junk.zip"), error(PocletError::nothingInside()));
    EXPECT_EQ(failure(dir / "empty.zip"), error(PocletError::nothingInside()));
    EXPECT_EQ(failure(dir / "missing.zip"), error(PocletError::cannotRead("missing.zip")));
    // The password reaches the engine, so the preview can ask again.
    write_file(dir / "locked.egg", "exit:10");
    // The engine's answer is the same in both calls. Whether a password was passed decides between
    // encrypted and wrongPassword.
    EXPECT_EQ(failure(dir / "locked.egg"), error(PocletError::encrypted()));
    EXPECT_EQ(failure(dir / "locked.egg", ""), error(PocletError::wrongPassword()));
}

// The preview's listing opens the archive like unpacking does: what is no
// regular file is refused at once, for the in-process and the engine formats.
TEST(Contents, RefusesWhatIsNoRegularFile) {
    ArchiveEngine::setExecutable(kEngine);
    TempDir dir;
    // A device that yields bytes without end, so reading it to look for an archive would not
    // finish. The error carries the last path part only.
    EXPECT_EQ(coretest::failure([] { Unpacker::contents("/dev/zero", std::nullopt); }), PocletError::cannotRead("zero"));
    // Every kind of special file is tried under every extension, as the extension picks the route
    // and each route has to refuse. The empty one covers names without an extension.
    for (const char* extension : {".zip", ".7z", ".rar", ".alz", ".egg", ""})
        for (const auto& special : testsupport::kSpecials) {
            const std::string name = std::string(special.what) + extension;
            testsupport::make_special(dir / name, special.kind);
            EXPECT_EQ(coretest::failure([&] { Unpacker::contents(dir / name, "pw"); }), PocletError::cannotRead(name))
                << name;
        }
}

// What another lister shows: (path, folder, size) in archive order, links
// and Mac clutter left out, paths composed.
using Row = std::tuple<std::string, bool, std::int64_t>;

// One clutter part anywhere drops the path, so what lies inside a clutter folder goes with it:
// "docs/.DS_Store" is split into "docs" and ".DS_Store" and fails on the second.
bool kept(const std::string& path) {
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (Names::isMacJunk(part)) return false;
    return true;
}

// 7zz l -slt: one block of "Key = value" lines per entry after the "----------" line.
std::vector<Row> listedBy7zz(const std::string& archive) {
    auto r = testsupport::run({"7zz", "l", "-slt", archive});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Row> rows;
    // The block before the dashes has a "Path = " line for the archive itself, which would
    // otherwise become a row. The dashes must be there: substr throws when find gives npos.
    std::stringstream lines(r.out.substr(r.out.find("----------")));
    std::string line, path, attributes;
    std::int64_t size = 0;
    bool folder = false, inEntry = false;
    // A row can be built only once the next entry begins, because size, folder and attributes
    // follow the path. inEntry makes the call before the first entry do nothing.
    auto flush = [&] {
        // A link shows a Unix mode starting with "l" after a space, as in "A lrwxrwxrwx".
        if (inEntry && kept(path) && attributes.find(" l") == std::string::npos)
            rows.emplace_back(Names::composed(path), folder, folder ? 0 : size);
        inEntry = false;
        folder = false;
        attributes.clear();
    };
    while (std::getline(lines, line)) {
        if (line.starts_with("Path = ")) {
            flush();
            path = line.substr(7);
            inEntry = true;
        } else if (line.starts_with("Size = ")) {
            // Matching from the start of the line keeps "Packed Size = " out of here.
            size = std::stoll(line.substr(7));
        } else if (line.starts_with("Folder = +")) {
            folder = true;
        } else if (line.starts_with("Attributes = ")) {
            attributes = line;
            // "Attributes = " is 13 characters long, and a "D" right after it marks a folder just
            // as "Folder = +" does.
            if (line.substr(13).starts_with("D")) folder = true;
        }
    }
    // No further path line follows the last entry, so it has to be flushed here.
    flush();
    return rows;
}

// unrar lt: one block of "Key: value" lines per entry (this 7zz reads no RAR).
std::vector<Row> listedByUnrar(const std::string& archive) {
    auto r = testsupport::run({"unrar", "lt", archive});
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<Row> rows;
    std::stringstream lines(r.out);
    std::string line, path, type;
    std::int64_t size = 0;
    bool inEntry = false;
    // Only inEntry is reset, so each entry has to bring its own Type line.
    auto flush = [&] {
        if (inEntry && kept(path) && type != "Unix symbolic link")
            rows.emplace_back(Names::composed(path), type == "Directory", type == "Directory" ? 0 : size);
        inEntry = false;
    };
    // The lines are indented, so the key is looked for at the first character that is not a space:
    // "    Name: docs/a b" gives "docs/a b". Text after the key is kept whole, spaces included.
    auto value = [&](std::string_view key) {
        std::size_t at = line.find_first_not_of(' ');
        // The test for a blank line comes first, as compare throws on a position past the end.
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return std::optional<std::string>();
        return std::optional<std::string>(line.substr(at + key.size()));
    };
    while (std::getline(lines, line)) {
        if (auto v = value("Name: ")) {
            flush();
            path = *v;
            inEntry = true;
        } else if (auto t = value("Type: ")) {
            type = *t;
        } else if (auto s = value("Size: ")) {
            size = std::stoll(*s);
        }
    }
    flush();
    return rows;
}

std::vector<Row> rowsOf(const std::vector<Member>& members) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // IDs are checked here because a Row has no place for them: the other listers print none.
        EXPECT_EQ(members[i].id, static_cast<std::int64_t>(i));
        rows.emplace_back(members[i].path, members[i].isFolder, members[i].size);
    }
    return rows;
}

// Packs one tree with different tools and expects the same six rows each time: docs, docs/sub, the
// report, the photo, b.bin and top.txt. The .DS_Store and the link are on disk to be left out.
class ContentsLikeOtherListers : public ::testing::Test {
protected:
    void SetUp() override {
        ArchiveEngine::setExecutable(kEngine);
        testsupport::make_dirs(dir_ / "docs/sub");
        write_file(dir_ / "docs/보고서.txt", "report");
        // The name is decomposed on disk, so the rows agree only if both sides compose it. The
        // sizes differ from file to file, so a mixed-up size shows.
        write_file(dir_ / ("docs/" + kPhotoNfd + ".jpg"), std::string(3000, 'p'));
        write_file(dir_ / "docs/sub/b.bin", std::string(100000, 'b'));
        write_file(dir_ / "docs/.DS_Store", "junk");
        // A fatal failure in SetUp keeps the test body from running on an incomplete tree.
        ASSERT_EQ(symlink("보고서.txt", (dir_ / "docs/link").c_str()), 0);
        write_file(dir_ / "top.txt", "top");
    }
    std::string path(const std::string& name) const { return dir_ / name; }
    testsupport::RunOptions here() const { return inDir(dir_.path()); }

    std::vector<Member> contents(const std::string& archive,
                                 const std::optional<std::string>& password = std::nullopt) {
        return Unpacker::contents(path(archive), password);
    }

private:
    // Googletest makes a new fixture object for each test, so no test sees another's archives.
    TempDir dir_;
};

TEST_F(ContentsLikeOtherListers, Zip) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    // The -y stores the link as a link. Otherwise its target would be packed under docs/link as a
    // seventh row.
    ASSERT_EQ(testsupport::sh("zip -q -r -y x.zip docs top.txt", here()).status, 0);
    const auto expected = listedBy7zz(path("x.zip"));
    // The count guards against two listings that agree only because both are empty or cut short.
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(rowsOf(contents("x.zip")), expected);
}

TEST_F(ContentsLikeOtherListers, SevenZip) {
    REQUIRE_TOOL("7zz");
    ASSERT_EQ(testsupport::sh("7zz a -snl x.7z docs top.txt >/dev/null", here()).status, 0);
    const auto expected = listedBy7zz(path("x.7z"));
    EXPECT_EQ(expected.size(), 6u);
    // Vectors are compared in order, so the members have to follow the archive's own order too.
    EXPECT_EQ(rowsOf(contents("x.7z")), expected);
}

TEST_F(ContentsLikeOtherListers, Rar) {
    REQUIRE_TOOL("rar");
    REQUIRE_TOOL("unrar");
    // Here -ol is what keeps the link a link.
    ASSERT_EQ(testsupport::sh("rar a -ol -idq x.rar docs top.txt", here()).status, 0);
    const auto expected = listedByUnrar(path("x.rar"));
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_EQ(rowsOf(contents("x.rar")), expected);
}

TEST_F(ContentsLikeOtherListers, EncryptedListingsAskForThePassword) {
    REQUIRE_TOOL("7zz");
    REQUIRE_TOOL("rar");
    // -mhe=on and -hp encrypt the headers as well, so without the password not even the names can
    // be read.
    ASSERT_EQ(testsupport::sh("7zz a -snl -psecret -mhe=on h.7z docs top.txt >/dev/null"
                              " && rar a -ol -idq -hpsecret h.rar docs top.txt",
                              here())
                  .status,
              0);
    for (const char* archive : {"h.7z", "h.rar"}) {
        for (const auto& [password, expected] : {std::pair{std::optional<std::string>(), PocletError::encrypted()},
                                                 std::pair{std::optional<std::string>("wrong"), PocletError::wrongPassword()}}) {
            try {
                contents(archive, password);
                // This records the failure without throwing, so the remaining archives and
                // passwords are still tried.
                ADD_FAILURE() << archive << " listed without its password";
            } catch (const PocletError& e) {
                EXPECT_EQ(e, expected) << archive << ": " << e.description();
            }
        }
        // With the password the listing is read; its files stay marked locked.
        const auto members = contents(archive, "secret");
        EXPECT_EQ(members.size(), 6u) << archive;
        // Folders have no data to encrypt, so exactly the files are locked.
        for (const Member& m : members) EXPECT_EQ(m.locked, !m.isFolder) << archive << " " << m.path;
    }
}

}  // namespace
