// Unpacker::unpack: real archives of every format the engine reads, whole
// and by selection, against what 7zz, unrar and unar extract; placement and
// its fallback; numbering of clashing names; folder modes and download marks;
// the checks made before anything is written (selection, password, space);
// hostile names, listings and engine output; and cancellation. Every test
// ends with no working name left anywhere below its folder.
#include "PocletCore/ArchiveEngine.hpp"
#include "PocletCore/Job.hpp"
#include "PocletCore/Names.hpp"
#include "PocletCore/PocletError.hpp"
#include "PocletCore/Text.hpp"
#include "PocletCore/Unpacker.hpp"

#include "core_support.hpp"
#include "support/alz_writer.hpp"
#include "support/egg_writer.hpp"
#include "support/support.hpp"
#include "trees.hpp"
#include "zip_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

// Test entries are written with designated initialisers that leave the rest default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Failed expectations show the error's text.
void PrintTo(const PocletError& e, std::ostream* os) { *os << e.description(); }

namespace {

using coretest::failure;
using testsupport::TempDir;
using testsupport::exists;
using testsupport::make_dirs;
using testsupport::read_file;
using testsupport::write_file;
using trees::tree;
using Tree = std::map<std::string, std::string>;
using Unpacker::Placement;
namespace alzw = testsupport::alzw;

const std::string kFake = FAKE_ENGINE;
const std::string kEngine = POCLET_ENGINE;
const std::string kMark = "user.com.apple.quarantine";

// 사진 and 한 decomposed into conjoining jamo.
const std::string kPhotoNfd = "\u1109\u1161\u110C\u1175\u11AB";
const std::string kHanNfd = "\u1112\u1161\u11AB";

struct Call {
    std::optional<std::string> folder;
    std::optional<std::string> fallback;
    std::optional<Unpacker::Selection> selection;
    std::optional<std::string> password;
    Placement placement = Placement::automatic;
};

Unpacker::Result unpack(const std::string& archive, const Call& c = {}) {
    Job job;
    return Unpacker::unpack(archive, c.folder, c.fallback, c.selection, c.password, c.placement, job);
}

testsupport::RunOptions inDir(const std::string& cwd) {
    testsupport::RunOptions o;
    o.cwd = cwd;
    o.env = {"LC_ALL=C.UTF-8"};
    return o;
}

void shell(const std::string& command, const std::string& cwd) {
    const auto r = testsupport::sh(command, inDir(cwd));
    ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
}

std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.starts_with(folder + "/") ? p.substr(folder.size() + 1) : p);
    return out;
}

std::optional<std::string> attribute(const std::string& path, const std::string& name) {
    char value[256];
    const ssize_t n = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (n < 0) return std::nullopt;
    return std::string(value, static_cast<std::size_t>(n));
}

std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() % 64 + 32);
    return out;
}

// Each test works in its own folder and must leave no working name in it.
class Unpack : public ::testing::Test {
protected:
    void SetUp() override { ArchiveEngine::setExecutable(kEngine); }
    void TearDown() override { EXPECT_EQ(trees::workingNames(dir.path()), std::vector<std::string>{}); }

    std::string at(const std::string& name) const { return dir / name; }
    void python(const std::string& script) { zipfixtures::python(script, dir.path()); }

    TempDir dir;
};

// Archives of one tree made by the real tools, unpacked beside the tree the
// peer extracts from the same archive. Links and Mac clutter are left out,
// and names come out composed.
class UnpackLikeOtherTools : public Unpack {
protected:
    void SetUp() override {
        Unpack::SetUp();
        make_dirs(at("src/docs/sub"));
        make_dirs(at("src/docs/empty"));
        write_file(at("src/docs/보고서.txt"), "report");
        write_file(at("src/docs/" + kPhotoNfd + ".jpg"), noise(3000, 1));
        write_file(at("src/docs/sub/b.bin"), noise(300'000, 2));
        write_file(at("src/docs/.DS_Store"), "junk");
        ASSERT_EQ(symlink("보고서.txt", at("src/docs/link").c_str()), 0);
        write_file(at("src/top.txt"), "top");
    }

    // What the peer's command extracts into a new folder, without links and
    // clutter, with composed names.
    Tree peer(const std::string& command) {
        const std::string out = at("peer-" + std::to_string(++peers));
        make_dirs(out);
        shell(command + " >/dev/null", out);
        return kept(out);
    }

    // The tree below `root` as unpacking makes it: links and clutter left
    // out, names composed.
    static Tree kept(const std::string& root) {
        Tree expected;
        for (const auto& [path, content] : tree(root)) {
            bool junk = false;
            std::size_t start = 0;
            while (start <= path.size()) {
                const std::size_t end = std::min(path.find('/', start), path.size());
                junk = junk || Names::isMacJunk(path.substr(start, end - start));
                start = end + 1;
            }
            if (!junk && !content.starts_with("-> ")) expected[Names::composed(path)] = content;
        }
        return expected;
    }

    // Unpacks the archive whole, then the folder docs/sub with top.txt, and
    // compares both with the peer's tree.
    void check(const std::string& archive, const Tree& expected, const std::optional<std::string>& password,
               std::int64_t fixedNames, const std::vector<std::string>& skipped = {"link"}) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(expected.count("docs/sub/b.bin"), 1u);
        EXPECT_EQ(expected.count("docs/empty"), 1u);
        Job job;
        const std::string whole = at("whole-" + Disk::last(archive));
        make_dirs(whole);
        const Unpacker::Result r =
            Unpacker::unpack(at(archive), whole, std::nullopt, std::nullopt, password, Placement::automatic, job);
        EXPECT_EQ(r.paths, std::vector<std::string>{r.path});
        EXPECT_EQ(Disk::last(r.path), Names::deletingExtension(archive));
        EXPECT_EQ(tree(r.path), expected);
        EXPECT_EQ(r.files, 4);
        EXPECT_EQ(r.junk, 1);
        EXPECT_EQ(r.fixedNames, fixedNames);
        EXPECT_EQ(r.skipped, skipped);
        EXPECT_EQ(job.fraction(), 1.0);

        Unpacker::Selection chosen;
        for (const Unpacker::Member& m : Unpacker::contents(at(archive), password))
            if (m.path == "docs/sub" || m.path == "top.txt") chosen.insert(m);
        ASSERT_EQ(chosen.size(), 2u);
        const std::string part = at("part-" + Disk::last(archive));
        make_dirs(part);
        const Unpacker::Result s = unpack(at(archive), {.folder = part, .selection = chosen, .password = password});
        Tree wanted;
        for (const char* path : {"docs", "docs/sub", "docs/sub/b.bin", "top.txt"}) wanted[path] = expected.at(path);
        EXPECT_EQ(tree(s.path), wanted);
        EXPECT_EQ(s.files, 2);
        EXPECT_EQ(s.fixedNames, 0);
    }

    std::string src() const { return at("src"); }

private:
    int peers = 0;
};

TEST_F(UnpackLikeOtherTools, Zip) {
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("7zz");
    shell("zip -q -r -y ../x.zip docs top.txt", src());
    check("x.zip", peer("7zz x " + at("x.zip")), std::nullopt, 1);
}

TEST_F(UnpackLikeOtherTools, ZipWithAes) {
    REQUIRE_TOOL("7zz");
    shell("7zz a -tzip -snl -psecret -mem=AES256 ../aes.zip docs top.txt >/dev/null", src());
    const Tree expected = peer("7zz x -psecret " + at("aes.zip"));
    check("aes.zip", expected, "secret", 1);
}

TEST_F(UnpackLikeOtherTools, SevenZip) {
    REQUIRE_TOOL("7zz");
    shell("7zz a -snl ../x.7z docs top.txt >/dev/null", src());
    check("x.7z", peer("7zz x " + at("x.7z")), std::nullopt, 1);
}

TEST_F(UnpackLikeOtherTools, Rar) {
    REQUIRE_TOOL("rar");
    REQUIRE_TOOL("unrar");
    shell("rar a -ol -idq ../x.rar docs top.txt", src());
    check("x.rar", peer("unrar x -idq " + at("x.rar")), std::nullopt, 1);
}

// A solid volume set: b.bin is split over the volumes, and its member
// carries the whole file's CRC, which only its last part's header holds.
TEST_F(UnpackLikeOtherTools, SolidRarVolumeSet) {
    REQUIRE_TOOL("rar");
    REQUIRE_TOOL("unrar");
    shell("rar a -ol -idq -s -v100k ../xs.rar docs top.txt", src());
    const std::string first = exists(at("xs.part1.rar")) ? "xs.part1.rar" : "xs.part01.rar";
    ASSERT_TRUE(exists(at("xs.part3.rar")) || exists(at("xs.part03.rar")));
    const std::string data = read_file(at("src/docs/sub/b.bin"));
    const auto crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
    bool found = false;
    for (const Unpacker::Member& m : Unpacker::contents(at(first), std::nullopt))
        if (m.path == "docs/sub/b.bin") {
            found = true;
            EXPECT_EQ(m.crc, crc);
        }
    EXPECT_TRUE(found);
    check(first, peer("unrar x -idq " + at(first)), std::nullopt, 1);
}

// No tool writes ALZ or EGG: the test writers make the same tree (these
// formats keep no links) with Windows separators.
TEST_F(UnpackLikeOtherTools, Alz) {
    REQUIRE_TOOL("unar");
    const std::vector<alzw::Entry> entries = {
        {.name = "docs", .folder = true},
        {.name = alzw::cp949("docs\\보고서.txt"), .data = "report"},
        {.name = alzw::cp949("docs\\사진.jpg"), .data = read_file(at("src/docs/" + kPhotoNfd + ".jpg")),
         .method = alzw::Method::Deflate},
        {.name = "docs\\empty", .folder = true},
        {.name = "docs\\sub", .folder = true},
        {.name = "docs\\sub\\b.bin", .data = read_file(at("src/docs/sub/b.bin")), .method = alzw::Method::Deflate},
        {.name = "docs\\.DS_Store", .data = "junk"},
        {.name = "top.txt", .data = "top"},
    };
    write_file(at("x.alz"), alzw::archive(entries));
    check("x.alz", peer("unar -q -D -e cp949 " + at("x.alz")), std::nullopt, 0, {});
}

TEST_F(UnpackLikeOtherTools, Egg) {
    namespace eggw = testsupport::egg;
    eggw::Archive archive;
    archive.entries = {
        eggw::folder("docs\\"),
        eggw::file("docs\\보고서.txt", "report"),
        eggw::file("docs\\" + kPhotoNfd + ".jpg", read_file(at("src/docs/" + kPhotoNfd + ".jpg")), eggw::deflate),
        eggw::folder("docs\\empty\\"),
        eggw::folder("docs\\sub\\"),
        eggw::file("docs\\sub\\b.bin", read_file(at("src/docs/sub/b.bin")), eggw::bzip2, 100'000),
        eggw::file("docs\\.DS_Store", "junk"),
        eggw::file("top.txt", "top", eggw::deflate),
    };
    write_file(at("x.egg"), eggw::write(archive));
    check("x.egg", kept(src()), std::nullopt, 1, {});
}

// The real EGG archives: every file at its name with the size and CRC-32 the
// listing gives, whole and by selection, the encrypted ones with the password.
TEST_F(Unpack, RealEggArchives) {
    const std::string folder = testsupport::shared_fixtures() + "/egg";
    if (!exists(folder)) GTEST_SKIP() << "no shared EGG fixtures here";
    // zeros.egg holds 190 MB, too much for a test.
    const std::pair<const char*, bool> archives[] = {
        {"basic_deflate_folders.egg", false},  {"extattr.egg", false},
        {"globalcomment.egg", false},          {"lzma_simple.egg", false},
        {"lorem_long_aes128.egg", true},       {"lorem_long_aes256.egg", true},
        {"lorem_long_store_lea128.egg", true}, {"lorem_long_store_lea256.egg", true},
        {"lorem_long_zipEnc.egg", true},
    };
    auto crcOf = [](const std::string& data) {
        return static_cast<std::uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
    };
    for (const auto& [name, encrypted] : archives) {
        SCOPED_TRACE(name);
        const std::string archive = folder + "/" + name;
        const std::optional<std::string> password =
            encrypted ? std::optional<std::string>("password12345!") : std::nullopt;
        const std::vector<Unpacker::Member> members = Unpacker::contents(archive, password);
        Tree expected;
        for (const Unpacker::Member& m : members) {
            expected[m.path] = m.isFolder ? "/" : std::to_string(m.size) + " " + std::to_string(m.crc);
            for (std::size_t slash = m.path.find('/'); slash != std::string::npos; slash = m.path.find('/', slash + 1))
                expected.emplace(m.path.substr(0, slash), "/");
        }
        auto unpacked = [&](const std::string& out, const std::optional<Unpacker::Selection>& selection) {
            make_dirs(out);
            unpack(archive, {.folder = out, .selection = selection, .password = password, .placement = Placement::here});
            Tree got;
            for (const auto& [path, content] : tree(out))
                got[path] = content == "/" ? "/" : std::to_string(content.size()) + " " + std::to_string(crcOf(content));
            return got;
        };
        EXPECT_EQ(unpacked(at(std::string("whole-") + name), std::nullopt), expected);
        const Unpacker::Member last = members.back();
        Tree one{{last.path, expected.at(last.path)}};
        for (std::size_t slash = last.path.find('/'); slash != std::string::npos; slash = last.path.find('/', slash + 1))
            one.emplace(last.path.substr(0, slash), "/");
        EXPECT_EQ(unpacked(at(std::string("part-") + name), Unpacker::Selection{last}), one);
        if (encrypted) {
            make_dirs(at("none"));
            EXPECT_EQ(failure([&] { unpack(archive, {.folder = at("none")}); }), PocletError::encrypted());
            EXPECT_EQ(failure([&] { unpack(archive, {.folder = at("none"), .password = "password12345?"}); }),
                      PocletError::wrongPassword());
        }
    }
    EXPECT_EQ(tree(at("none")), Tree{});
}

// Placement of the result: one top-level item directly, several in a folder
// named after the archive, taken names numbered.
TEST_F(Unpack, PlacesTheResult) {
    python(R"PY(
import os
def case(folder, archive, entries, taken=()):
    os.makedirs(folder)
    make(os.path.join(folder, archive), entries)
    for t in taken:
        if t.endswith('/'): os.makedirs(os.path.join(folder, t))
        else: open(os.path.join(folder, t), 'w').write('taken')
one = [dict(name='a.txt', data=b'a')]
two = [dict(name='a.txt', data=b'a'), dict(name='b.txt', data=b'b')]
photos = [dict(name='photos/', mode=0o40755), dict(name='photos/p.jpg', data=b'p')]
case('one', 'x.zip', one)
case('onetaken', 'x.zip', one, ['a.txt', 'a 2.txt'])
case('two', 'x.zip', two)
case('twohere', 'x.zip', two)
case('twotaken', 'x.zip', two, ['x/'])
case('photos', 'x.zip', photos)
case('photosnamed', 'x.zip', photos)
case('photoshere', 'x.zip', photos, ['photos/'])
case('onenamed', 'x.zip', one)
case('dotted', 'set.tar.zip', two)
case('unnamed', '..zip', two)
case('unnamedtaken', '..zip', two, ['압축 푼 파일/'])
)PY");
    struct Case {
        std::string folder;
        std::string archive;
        Placement placement;
        std::vector<std::string> paths;  // relative to the folder
        Tree added;                      // what the folder holds afterwards besides the archive
    } cases[] = {
        {"one", "x.zip", Placement::automatic, {"a.txt"}, {{"a.txt", "a"}}},
        {"onetaken", "x.zip", Placement::automatic, {"a 3.txt"}, {{"a.txt", "taken"}, {"a 2.txt", "taken"}, {"a 3.txt", "a"}}},
        {"two", "x.zip", Placement::automatic, {"x"}, {{"x", "/"}, {"x/a.txt", "a"}, {"x/b.txt", "b"}}},
        {"twohere", "x.zip", Placement::here, {"a.txt", "b.txt"}, {{"a.txt", "a"}, {"b.txt", "b"}}},
        {"twotaken", "x.zip", Placement::automatic, {"x 2"}, {{"x", "/"}, {"x 2", "/"}, {"x 2/a.txt", "a"}, {"x 2/b.txt", "b"}}},
        {"photos", "x.zip", Placement::automatic, {"photos"}, {{"photos", "/"}, {"photos/p.jpg", "p"}}},
        {"photosnamed", "x.zip", Placement::namedFolder, {"x"}, {{"x", "/"}, {"x/photos", "/"}, {"x/photos/p.jpg", "p"}}},
        {"photoshere", "x.zip", Placement::here, {"photos 2"}, {{"photos", "/"}, {"photos 2", "/"}, {"photos 2/p.jpg", "p"}}},
        {"onenamed", "x.zip", Placement::namedFolder, {"x"}, {{"x", "/"}, {"x/a.txt", "a"}}},
        // Only the last extension goes.
        {"dotted", "set.tar.zip", Placement::automatic, {"set.tar"}, {{"set.tar", "/"}, {"set.tar/a.txt", "a"}, {"set.tar/b.txt", "b"}}},
        // "..zip" without its extension is ".".
        {"unnamed", "..zip", Placement::automatic, {"압축 푼 파일"},
         {{"압축 푼 파일", "/"}, {"압축 푼 파일/a.txt", "a"}, {"압축 푼 파일/b.txt", "b"}}},
        {"unnamedtaken", "..zip", Placement::automatic, {"압축 푼 파일 2"},
         {{"압축 푼 파일", "/"}, {"압축 푼 파일 2", "/"}, {"압축 푼 파일 2/a.txt", "a"}, {"압축 푼 파일 2/b.txt", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = at(c.folder);
        const Unpacker::Result r = unpack(folder + "/" + c.archive, {.placement = c.placement});
        EXPECT_EQ(relative(r.paths, folder), c.paths);
        EXPECT_EQ(r.path, r.paths.front());
        Tree after = tree(folder);
        after.erase(c.archive);
        EXPECT_EQ(after, c.added);
    }

    // A chosen folder is used instead of the archive's; the archive's stays as it was.
    make_dirs(at("elsewhere"));
    const Unpacker::Result r = unpack(at("two/x.zip"), {.folder = at("elsewhere"), .placement = Placement::here});
    EXPECT_EQ(relative(r.paths, at("elsewhere")), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(tree(at("two")).size(), 4u);
}

// Root may write into any folder, so the read-only cases run as an
// unprivileged user through unpack_probe.
TEST_F(Unpack, ReadOnlyFolderFallsBackOnlyForAutomaticPlacement) {
    REQUIRE_TOOL("7zz");
    make_dirs(at("ro"));
    make_dirs(at("fallback"));
    python(R"PY(
make('ro/x.zip', [dict(name='a.txt', data=b'a'), dict(name='b.txt', data=b'b')])
make('ro/one.zip', [dict(name='a.txt', data=b'a')])
)PY");
    shell("7zz a s.7z one.zip >/dev/null", at("ro"));
    chmod(at("ro").c_str(), 0555);
    testsupport::RunOptions options;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(at("fallback").c_str(), testsupport::kNobody, testsupport::kNobody), 0);
        options.uid = testsupport::kNobody;
    }
    const std::string fb = at("fallback");
    const std::string cannotWrite = [](const std::string& name) {
        return "error " + PocletError::cannotWrite(name).description() + "\n";
    }("x.zip");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--fallback", fb, at("ro/x.zip")}, "path " + fb + "/x\nplaced " + fb + "/x\n"},
        {{"--fallback", fb, at("ro/one.zip")}, "path " + fb + "/a.txt\nplaced " + fb + "/a.txt\n"},
        // Through the engine, whose output folder goes to the fallback too.
        {{"--fallback", fb, at("ro/s.7z")}, "path " + fb + "/one.zip\nplaced " + fb + "/one.zip\n"},
        {{"--fallback", fb, "--here", at("ro/x.zip")}, cannotWrite},
        {{"--fallback", fb, "--named", at("ro/x.zip")}, cannotWrite},
        {{"--fallback", fb, "--folder", at("ro"), at("ro/x.zip")}, cannotWrite},
        {{at("ro/x.zip")}, cannotWrite},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{UNPACK_PROBE, "--engine", kEngine};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const testsupport::RunResult run = testsupport::run(argv, options);
        EXPECT_EQ(run.out, c.out) << c.args.back() << "\n" << run.err;
    }
    EXPECT_EQ(tree(at("ro")).size(), 3u);
    EXPECT_EQ(tree(fb), (Tree{{"x", "/"}, {"x/a.txt", "a"}, {"x/b.txt", "b"}, {"a.txt", "a"},
                              {"one.zip", read_file(at("ro/one.zip"))}}));
}

TEST_F(Unpack, PlacingStopsWithPartialAfterTheFirstItem) {
    python(R"PY(
make('x.zip', [dict(name='a.txt', data=b'a'), dict(name='b/c.txt', data=b'c')])
make('y.zip', [dict(name='b/c.txt', data=b'c'), dict(name='d.txt', data=b'd')])
)PY");
    // Every name the folder b could be placed under is taken.
    make_dirs(at("out"));
    write_file(at("out/b"), "");
    for (int n = 2; n <= 9999; ++n) write_file(at("out/b " + std::to_string(n)), "");
    EXPECT_EQ(failure([&] { unpack(at("x.zip"), {.folder = at("out"), .placement = Placement::here}); }),
              PocletError::partial(1, "b"));
    EXPECT_EQ(read_file(at("out/a.txt")), "a");
    // When the first item fails, its own error.
    EXPECT_EQ(failure([&] { unpack(at("y.zip"), {.folder = at("out"), .placement = Placement::here}); }),
              PocletError::cannotWrite("b"));
    EXPECT_FALSE(exists(at("out/d.txt")));
    EXPECT_EQ(tree(at("out")).size(), 10000u);
}

// Names that clash inside the extracted tree are numbered from 2, before a
// file's extension; a folder after a file of the same name cannot be made.
TEST_F(Unpack, NumbersClashingNamesInTheTree) {
    python(R"PY(
import os, warnings
warnings.simplefilter('ignore')
for d in ['same', 'folderfirst', 'filefirst', 'fileparent', 'many']: os.makedirs(d)
make('same.zip', [dict(name=n, data=str(i).encode()) for i, n in enumerate(['a.txt', 'a.txt', 'a 2.txt', 'a.txt', 'noext', 'noext', '.bashrc', '.bashrc'])])
make('folderfirst.zip', [dict(name='d/', mode=0o40755), dict(name='d', data=b'file'), dict(name='d/in.txt', data=b'in')])
make('filefirst.zip', [dict(name='f', data=b'file'), dict(name='f/', mode=0o40755)])
make('fileparent.zip', [dict(name='f', data=b'file'), dict(name='f/g.txt', data=b'g')])
make('many.zip', [dict(name='dir/same.txt', data=str(i).encode()) for i in range(3000)])
)PY");
    EXPECT_EQ(tree(unpack(at("same.zip"), {.folder = at("same"), .placement = Placement::namedFolder}).path),
              (Tree{{"a.txt", "0"}, {"a 2.txt", "1"}, {"a 2 2.txt", "2"}, {"a 3.txt", "3"}, {"noext", "4"},
                    {"noext 2", "5"}, {".bashrc", "6"}, {".bashrc 2", "7"}}));
    unpack(at("folderfirst.zip"), {.folder = at("folderfirst"), .placement = Placement::here});
    EXPECT_EQ(tree(at("folderfirst")), (Tree{{"d", "/"}, {"d/in.txt", "in"}, {"d 2", "file"}}));
    EXPECT_EQ(failure([&] { unpack(at("filefirst.zip"), {.folder = at("filefirst")}); }), PocletError::cannotWrite("f"));
    EXPECT_EQ(failure([&] { unpack(at("fileparent.zip"), {.folder = at("fileparent")}); }),
              PocletError::cannotWrite("f"));
    EXPECT_EQ(tree(at("filefirst")), Tree{});

    // Many equal names: each number once, in order.
    const Unpacker::Result r = unpack(at("many.zip"), {.folder = at("many")});
    EXPECT_EQ(r.files, 3000);
    Tree expected{{"same.txt", "0"}};
    for (int i = 1; i < 3000; ++i) expected["same " + std::to_string(i + 1) + ".txt"] = std::to_string(i);
    EXPECT_EQ(tree(r.path), expected);
}

TEST_F(Unpack, AppliesFolderModesLast) {
    python(R"PY(
make('m.zip', [dict(name='d700/', mode=0o40700), dict(name='d777/', mode=0o42777),
               dict(name='d500/', mode=0o40500), dict(name='d500/f.txt', data=b'f'),
               dict(name='win/', host=0, external=0x10), dict(name='made/f.txt', data=b'm')])
)PY");
    const mode_t mask = umask(022);
    umask(mask);
    const Unpacker::Result r = unpack(at("m.zip"), {.placement = Placement::namedFolder});
    const std::pair<const char*, mode_t> expected[] = {
        {"d700", 0700}, {"d777", 0755}, {"d500", 0700}, {"win", 0755 & ~mask}, {"made", 0755 & ~mask},
    };
    for (const auto& [name, mode] : expected) {
        struct stat st;
        ASSERT_EQ(stat((r.path + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(read_file(r.path + "/d500/f.txt"), "f");
}

// The archive's download marks go onto every file and every folder made,
// the folder named after the archive included, in-process and through the engine.
TEST_F(Unpack, CopiesTheDownloadMarks) {
    REQUIRE_TOOL("7zz");
    python(R"PY(
make('m.zip', [dict(name='a/', mode=0o40755), dict(name='a/b/c.txt', data=b'c'), dict(name='d.txt', data=b'd')])
)PY");
    make_dirs(at("t/a/b"));
    write_file(at("t/a/b/c.txt"), "c");
    write_file(at("t/d.txt"), "d");
    shell("7zz a ../m.7z a d.txt >/dev/null", at("t"));
    const std::string value = "0083;65f1a2b3;Safari;";
    for (const char* archive : {"m.zip", "m.7z"}) {
        if (setxattr(at(archive).c_str(), kMark.c_str(), value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "this file system keeps no user attributes";
        SCOPED_TRACE(archive);
        const std::string out = at(std::string("out-") + archive);
        make_dirs(out);
        const Unpacker::Result r = unpack(at(archive), {.folder = out});
        EXPECT_EQ(attribute(r.path, kMark), value);
        const Tree got = tree(r.path);
        EXPECT_EQ(got.size(), 4u);
        for (const auto& [path, content] : got) EXPECT_EQ(attribute(r.path + "/" + path, kMark), value) << path;
    }
    // An archive without marks gives none.
    python("make('plain.zip', [dict(name='p.txt', data=b'p')])");
    EXPECT_EQ(attribute(unpack(at("plain.zip")).path, kMark), std::nullopt);
}

TEST_F(Unpack, SelectionKeepsMembersAndWhatIsInsideSelectedFolders) {
    python(R"PY(
make('s.zip', [dict(name='docs/', mode=0o40755), dict(name='docs/a.txt', data=b'a'),
               dict(name='docs/sub/', mode=0o40755), dict(name='docs/sub/\u1112\u1161\u11ab.txt', data=b'h'),
               dict(name='docs2/c.txt', data=b'c'), dict(name='top \u1112\u1161\u11ab.txt', data=b't')])
)PY");
    const std::vector<Unpacker::Member> members = Unpacker::contents(at("s.zip"), std::nullopt);
    auto pick = [&](std::initializer_list<const char*> paths) {
        Unpacker::Selection s;
        for (const char* p : paths)
            for (const Unpacker::Member& m : members)
                if (Text::equivalent(m.path, p)) s.insert(m);
        EXPECT_EQ(s.size(), paths.size());
        return s;
    };
    struct Case {
        Unpacker::Selection selection;
        Tree expected;
        std::int64_t fixedNames;
    } cases[] = {
        {pick({"docs"}), {{"docs", "/"}, {"docs/a.txt", "a"}, {"docs/sub", "/"}, {"docs/sub/한.txt", "h"}}, 1},
        {pick({"docs/sub"}), {{"docs", "/"}, {"docs/sub", "/"}, {"docs/sub/한.txt", "h"}}, 1},
        {pick({"docs2/c.txt", "top 한.txt"}), {{"docs2", "/"}, {"docs2/c.txt", "c"}, {"top 한.txt", "t"}}, 1},
        {pick({"docs/a.txt"}), {{"docs", "/"}, {"docs/a.txt", "a"}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = at("out" + std::to_string(n++));
        make_dirs(out);
        const Unpacker::Result r = unpack(at("s.zip"), {.folder = out, .selection = c.selection, .placement = Placement::here});
        EXPECT_EQ(tree(out), c.expected) << out;
        EXPECT_EQ(r.fixedNames, c.fixedNames) << out;
    }
}

// A selection that no longer matches the archive, an empty one, a locked
// entry without a password and too little space all fail before anything
// is written.
TEST_F(Unpack, ChecksBeforeWriting) {
    REQUIRE_TOOL("7zz");
    python(R"PY(
make('s.zip', [dict(name='a.txt', data=b'abc'), dict(name='b.txt', data=b'b')])
make('big.zip', [dict(name='zeros', data=bytes(4 << 20), method=D)])
open('zeros', 'wb').write(bytes(4 << 20))
)PY");
    write_file(at("plain.txt"), "plain");
    write_file(at("locked.txt"), "locked");
    shell("7zz a -tzip mixed.zip plain.txt >/dev/null && 7zz a -tzip -psecret -mem=AES256 mixed.zip locked.txt >/dev/null"
          " && 7zz a -psecret locked.7z locked.txt >/dev/null && 7zz a big.7z zeros >/dev/null",
          dir.path());
    const Unpacker::Member a = Unpacker::contents(at("s.zip"), std::nullopt).front();
    auto changed = [&](auto edit) {
        Unpacker::Member m = a;
        edit(m);
        return Unpacker::Selection{m};
    };
    Unpacker::Selection plain, locked;
    for (const Unpacker::Member& m : Unpacker::contents(at("mixed.zip"), std::nullopt))
        (m.locked ? locked : plain).insert(m);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(locked.size(), 1u);

    const Tree before = tree(dir.path());
    const std::pair<Call, PocletError> cases[] = {
        {{.selection = Unpacker::Selection{}}, PocletError::nothingInside()},
        {{.selection = changed([](Unpacker::Member& m) { m.size = 4; })}, PocletError::archiveChanged()},
        {{.selection = changed([](Unpacker::Member& m) { m.id = 2; })}, PocletError::archiveChanged()},
        {{.selection = changed([](Unpacker::Member& m) { m.id = -1; })}, PocletError::archiveChanged()},
        {{.selection = changed([](Unpacker::Member& m) { m.path = "b.txt"; })}, PocletError::archiveChanged()},
        {{.selection = changed([](Unpacker::Member& m) { m.crc ^= 1; })}, PocletError::archiveChanged()},
        {{.selection = changed([](Unpacker::Member& m) { m.isFolder = true; })}, PocletError::archiveChanged()},
    };
    for (const auto& [call, expected] : cases) EXPECT_EQ(failure([&] { unpack(at("s.zip"), call); }), expected);
    EXPECT_EQ(failure([&] { unpack(at("mixed.zip")); }), PocletError::encrypted());
    EXPECT_EQ(failure([&] { unpack(at("mixed.zip"), {.selection = locked}); }), PocletError::encrypted());
    EXPECT_EQ(failure([&] { unpack(at("locked.7z")); }), PocletError::encrypted());
    EXPECT_EQ(tree(dir.path()), before);

    testsupport::SmallFs small(1 << 20);
    if (small.ok()) {
        for (const char* archive : {"big.zip", "big.7z"})
            EXPECT_EQ(failure([&] { unpack(at(archive), {.folder = small.path()}); }), PocletError::noSpace()) << archive;
        EXPECT_EQ(tree(small.path()), Tree{});
    } else {
        ADD_FAILURE() << "no small file system could be mounted for the full-disk case";
    }

    // A locked entry outside the selection does not matter; a wrong password
    // is the engine's to find, and the right one extracts.
    for (const char* out : {"out1", "out2", "out3"}) make_dirs(at(out));
    unpack(at("mixed.zip"), {.folder = at("out1"), .selection = plain});
    EXPECT_EQ(tree(at("out1")), (Tree{{"plain.txt", "plain"}}));
    EXPECT_EQ(failure([&] { unpack(at("mixed.zip"), {.folder = at("out2"), .password = "wrong"}); }),
              PocletError::wrongPassword());
    EXPECT_EQ(tree(at("out2")), Tree{});
    EXPECT_EQ(tree(unpack(at("mixed.zip"), {.folder = at("out3"), .password = "secret"}).path),
              (Tree{{"locked.txt", "locked"}, {"plain.txt", "plain"}}));
}

// The engine's two listings must agree; the stand-in engine answers the
// extraction with another listing.
TEST_F(Unpack, ArchiveChangedBetweenTheListings) {
    ArchiveEngine::setExecutable(kFake);
    const nlohmann::json items = {
        {{"name", "a.txt"}, {"size", 3}, {"folder", false}, {"locked", false}, {"crc", 7}, {"skip", false}},
        {{"name", "b.txt"}, {"size", 2}, {"folder", false}, {"locked", false}, {"crc", 8}, {"skip", false}},
    };
    nlohmann::json crc = items, longer = items, composed = items;
    crc[1]["crc"] = 9;
    longer.push_back(items[0]);
    composed[0]["name"] = "한.txt";
    nlohmann::json decomposed = composed;
    decomposed[0]["name"] = kHanNfd + ".txt";
    struct Case {
        nlohmann::json first, second;
        bool changed;
    } cases[] = {{items, crc, true}, {items, longer, true}, {items, items, false}, {composed, decomposed, false}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string archive = at("c" + std::to_string(n++) + ".rar");
        write_file(archive, c.first.dump());
        write_file(archive + ".x", nlohmann::json{{"answer", c.second}}.dump());
        make_dirs(archive + "-out");
        if (c.changed)
            EXPECT_EQ(failure([&] { unpack(archive, {.folder = archive + "-out"}); }), PocletError::archiveChanged());
        else
            EXPECT_EQ(unpack(archive, {.folder = archive + "-out"}).files, 2);
        EXPECT_EQ(tree(archive + "-out").size(), c.changed ? 0u : 3u) << archive;
    }
}

// What the engine leaves in its output folder is taken only as a regular
// file of the listed size that is linked nowhere else; the files outside
// stay untouched, marks included.
TEST_F(Unpack, EngineOutputIsCheckedBeforeItIsTaken) {
    ArchiveEngine::setExecutable(kFake);
    write_file(at("outside"), "12345");
    const nlohmann::json listing = {
        {{"name", "a.txt"}, {"size", 5}, {"folder", false}, {"locked", false}, {"crc", 7}, {"skip", false}},
    };
    const nlohmann::json outputs[] = {
        {{"link", at("outside")}}, {{"hardlink", at("outside")}}, {{"folder", true}}, {{"fifo", true}},
        {{"none", true}},          {{"data", "1234"}},            {{"data", "123456"}},
    };
    const std::string value = "mark";
    int n = 0;
    for (const nlohmann::json& output : outputs) {
        const std::string archive = at("e" + std::to_string(n++) + ".7z");
        write_file(archive, listing.dump());
        write_file(archive + ".x", nlohmann::json{{"files", {{"0", output}}}}.dump());
        setxattr(archive.c_str(), kMark.c_str(), value.data(), value.size(), 0);
        EXPECT_EQ(failure([&] { unpack(archive); }), PocletError::damaged(Disk::last(archive))) << output.dump();
        EXPECT_FALSE(exists(at("a.txt")));
    }
    EXPECT_EQ(read_file(at("outside")), "12345");
    EXPECT_EQ(attribute(at("outside"), kMark), std::nullopt);
    write_file(at("good.7z"), listing.dump());
    write_file(at("good.7z.x"), nlohmann::json{{"files", {{"0", {{"data", "12345"}}}}}}.dump());
    EXPECT_EQ(read_file(unpack(at("good.7z")).path), "12345");
}

// Hostile names never write outside the working folder: ZIP entries that
// climb out, absolute names, names with NUL, a link followed by a file
// "through" it; and engine listings that point outside.
TEST_F(Unpack, HostileNamesWriteNothingOutside) {
    make_dirs(at("abs"));
    python(R"PY(
import os
names = ['../evil.txt', 'a/../../evil.txt', os.path.abspath('abs') + '/evil.txt']
for i, n in enumerate(names):
    make(f'slip{i}.zip', [dict(name='ok.txt', data=b'1'), dict(name=n, data=b'x')])
make('slipwin.zip', [dict(name='ok.txt', data=b'1'), dict(name='..\\evil.txt', host=0, data=b'x')])
make('nul.zip', [dict(name='okXevil.txt', data=b'x')]).name(0, b'ok\x00evil.txt').save()
make('link.zip', [dict(name='up', mode=0o120777, data=b'../abs'), dict(name='up/pwned.txt', data=b'x')])
)PY");
    ArchiveEngine::setExecutable(kFake);
    auto item = [](const std::string& name, bool skip = false) {
        return nlohmann::json{{"name", name}, {"size", 1}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", skip}};
    };
    const std::string names[] = {"../evil.txt", at("abs/evil.txt"), "C:/evil.txt", "a/../../evil.txt",
                                 std::string("ok\0evil.txt", 11)};
    for (std::size_t i = 0; i < std::size(names); ++i)
        write_file(at("e" + std::to_string(i) + ".egg"), nlohmann::json{item("ok.txt"), item(names[i])}.dump());
    write_file(at("elink.egg"), nlohmann::json{item("up", true), item("up/pwned.txt")}.dump());
    make_dirs(at("in"));

    for (const char* archive : {"slip0.zip", "slip1.zip", "slip2.zip", "slipwin.zip", "nul.zip"}) {
        const PocletError e = failure([&] { unpack(at(archive), {.folder = at("in")}); });
        EXPECT_EQ(e.kind(), PocletError::Kind::unsafePath) << archive << ": " << e.description();
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(failure([&] { unpack(at("e" + std::to_string(i) + ".egg"), {.folder = at("in")}); }),
                  PocletError::unsafePath(names[i]));
    for (const char* archive : {"link.zip", "elink.egg"}) {
        SCOPED_TRACE(archive);
        const std::string out = at(std::string("out-") + archive);
        make_dirs(out);
        const Unpacker::Result r = unpack(at(archive), {.folder = out});
        EXPECT_EQ(r.skipped, std::vector<std::string>{"up"});
        EXPECT_EQ(tree(out).at("up"), "/");
        EXPECT_EQ(tree(out).count("up/pwned.txt"), 1u);
    }
    EXPECT_EQ(tree(at("in")), Tree{});
    EXPECT_EQ(tree(at("abs")), Tree{});
    EXPECT_FALSE(exists(at("evil.txt")));
    EXPECT_FALSE(exists(dir.path() + "/../evil.txt"));
}

TEST_F(Unpack, NothingInsideAndFoldersOnly) {
    python(R"PY(
make('empty.zip', [])
make('clutter.zip', [dict(name='.DS_Store', data=b'j'), dict(name='__MACOSX/._a', data=b'x'),
                     dict(name='l', mode=0o120777, data=b'x')])
)PY");
    for (const char* archive : {"empty.zip", "clutter.zip"})
        EXPECT_EQ(failure([&] { unpack(at(archive)); }), PocletError::nothingInside()) << archive;

    // Only folders: the engine is not run again (its second answer would not match).
    ArchiveEngine::setExecutable(kFake);
    const nlohmann::json folders = {
        {{"name", "top/"}, {"size", 0}, {"folder", true}, {"locked", false}, {"crc", 0}, {"skip", false}},
        {{"name", "top/in/"}, {"size", 0}, {"folder", true}, {"locked", false}, {"crc", 0}, {"skip", false}},
    };
    write_file(at("f.alz"), folders.dump());
    write_file(at("f.alz.x"), R"({"answer": []})");
    const Unpacker::Result r = unpack(at("f.alz"));
    EXPECT_EQ(r.files, 0);
    EXPECT_EQ(r.path, at("top"));
    EXPECT_EQ(tree(at("top")), (Tree{{"in", "/"}}));
}

// Something named like an archive that is no regular file is refused when
// it is opened, before any working folder or engine run: a FIFO would
// otherwise hold the job in open() until someone wrote to it.
TEST_F(Unpack, RefusesWhatIsNoRegularFile) {
    std::vector<std::pair<std::string, std::string>> cases = {{"/dev/zero", "zero"}};
    for (const char* extension : {".zip", ".7z", ".rar", ".alz", ".egg", ""})
        for (const auto& special : testsupport::kSpecials) {
            const std::string name = std::string(special.what) + extension;
            testsupport::make_special(at(name), special.kind);
            cases.emplace_back(at(name), name);
        }
    // Names only: reading the FIFOs would wait.
    const std::vector<std::string> before = Disk::names(dir.path());
    for (const auto& [path, name] : cases)
        for (const Placement placement : {Placement::automatic, Placement::namedFolder})
            EXPECT_EQ(failure([&] { unpack(path, {.placement = placement}); }), PocletError::cannotRead(name)) << path;
    EXPECT_EQ(Disk::names(dir.path()), before);
}

TEST_F(Unpack, CancelLeavesNoWorkingFolder) {
    // Cancelled before it starts: the first check in the tree stops it.
    python("make('a.zip', [dict(name='a.txt', data=b'a'), dict(name='b.txt', data=b'b')])");
    {
        Job job;
        job.cancel();
        EXPECT_EQ(failure([&] {
                      Unpacker::unpack(at("a.zip"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       Placement::automatic, job);
                  }),
                  PocletError::cancelled());
    }

    // Cancelled while the engine extracts: it has written its files and waits.
    ArchiveEngine::setExecutable(kFake);
    const nlohmann::json listing = {
        {{"name", "a.txt"}, {"size", 100}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", false}},
        {{"name", "b.txt"}, {"size", 100}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", false}},
    };
    write_file(at("h.rar"), listing.dump());
    write_file(at("h.rar.x"), R"({"hang": true})");
    Job job;
    std::thread canceller([&] {
        // The stand-in marks that it has written its files and now waits.
        for (int i = 0; i < 60000 && !exists(at("h.rar.started")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job.cancel();
    });
    const PocletError e = failure([&] {
        Unpacker::unpack(at("h.rar"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, Placement::automatic, job);
    });
    canceller.join();
    EXPECT_EQ(e, PocletError::cancelled());
    EXPECT_TRUE(exists(at("h.rar.started")));
    EXPECT_EQ(tree(dir.path()).size(), 4u);  // a.zip, h.rar, h.rar.x, h.rar.started and nothing else
}

// The process whose parent is `parent`, once there is one.
std::optional<pid_t> childOf(pid_t parent) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...: the name may hold anything but ends at the last ")".
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state;
        pid_t ppid;
        if (fields >> state >> ppid && ppid == parent) return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// An application killed in the middle of an unpack takes its engine with
// it, rather than leaving it to fill a hidden folder nobody will find. The
// unpack runs on a worker thread, as the queue runs it. This process adopts
// the orphaned engine, so it sees how the engine ended; the engine is
// stopped before the kill, so it cannot finish first.
TEST_F(Unpack, TheEngineEndsWhenTheProcessThatStartedItIsKilled) {
    REQUIRE_TOOL("7zz");
    shell("head -c 512M /dev/zero | 7zz a -mx1 -sizeros.bin big.7z >/dev/null", dir.path());
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Unadopt {
        ~Unadopt() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } unadopt;

    const std::string archive = at("big.7z");
    const char* argv[] = {UNPACK_PROBE, "--worker", "--engine", kEngine.c_str(), archive.c_str(), nullptr};
    pid_t probe = -1;
    ASSERT_EQ(::posix_spawn(&probe, UNPACK_PROBE, nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    // The extraction run has begun once the engine's first bytes are there.
    auto written = [&] {
        for (const std::string& name : trees::workingNames(dir.path())) {
            struct stat st;
            if (name.ends_with(".parts") && ::stat((at(name) + "/0").c_str(), &st) == 0 && st.st_size > 0)
                return true;
        }
        return false;
    };
    std::optional<pid_t> engine;
    for (int i = 0; i < 60000 && !engine; ++i) {
        if (written()) engine = childOf(probe);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(engine) << "the engine never began to extract";
    ASSERT_EQ(::kill(*engine, SIGSTOP), 0);
    for (int i = 0; i < 60000 && stateOf(*engine) != 'T'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(stateOf(*engine), 'T') << "the engine ended before it could be stopped";

    ASSERT_EQ(::kill(probe, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(probe, &status, 0), probe);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Now this process's child; without the parent's death it would go on.
    ::kill(*engine, SIGCONT);
    ASSERT_EQ(::waitpid(*engine, &status, 0), *engine);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the engine ended with status " << status;

    // What the killed application left behind is no test of the engine.
    for (const std::string& name : trees::workingNames(dir.path())) Disk::remove(at(name));
}

// An engine listing whose sizes add up beyond 64 bits is damaged.
TEST_F(Unpack, SizesThatOverflowAreDamaged) {
    ArchiveEngine::setExecutable(kFake);
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const nlohmann::json listing = {
        {{"name", "a"}, {"size", most}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", false}},
        {{"name", "b"}, {"size", 1}, {"folder", false}, {"locked", false}, {"crc", 0}, {"skip", false}},
    };
    write_file(at("o.7z"), listing.dump());
    EXPECT_EQ(failure([&] { unpack(at("o.7z")); }), PocletError::damaged("o.7z"));
}

}  // namespace
