// EGG volume sets: volumes joined by the ids in their headers whatever
// their file names, reads that stop at each volume's end, missing volumes,
// cycles and damaged volumes, and sets of thousands of volumes under a low
// limit of open files.
#include "egg/volume.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "egg/archive.hpp"
#include "egg_support.hpp"
#include "support/support.hpp"

namespace {

namespace w = testsupport::egg;
using testsupport::TempDir;
using testsupport::write_file;

// One stored file of 304 bytes, a folder and one deflated file. With a block size of 100 the
// stored file becomes four blocks of 100, 100, 100 and 4 bytes, and the last holds just "tail", so
// a lost or reordered block shows in the joined text.
w::Archive sample() {
    w::Archive a;
    a.entries.push_back(w::file("one.txt", std::string(300, 'a') + "tail", w::store, 100));
    a.entries.push_back(w::folder("dir/"));
    a.entries.push_back(w::file("dir/two.txt", std::string(2000, 'q'), w::deflate));
    return a;
}

// Pairs volumes[i] with names[i] and loops over the volumes, so there must be at least as many
// names as volumes.
void write_set(const TempDir& dir, const std::vector<std::string>& names, const std::vector<std::string>& volumes) {
    for (std::size_t i = 0; i < volumes.size(); ++i) write_file(dir / names[i], volumes[i]);
}

// Folds the three outcomes of try_open into one string for a plain comparison: "set" for joined
// volumes, "single" for a success that holds no reader, and otherwise the rendered error.
std::string open_error(const std::string& path) {
    auto r = egg::MultiVolumeReader::try_open(path);
    if (r) return r->has_value() ? "set" : "single";
    return r.error().render();
}

TEST(MultiVolume, JoinsByHeaderIdWhateverTheNames) {
    TempDir dir;
    const w::Archive a = sample();
    // Three cut sizes go with four ids, because the last volume takes whatever is left. The ids
    // follow no order, which shows that the chain is followed by value and not by counting up.
    const auto volumes = w::write_volumes(a, {150, 40, 900}, {0x100, 0x2A, 0x7, 0xFFFFFFFF});
    write_set(dir, {"first", "zzz.egg", "a.vol", "chunk.bin"}, volumes);
    // Three neighbours that the directory scan must pass over without failing: a file with another
    // start, a file that has the signature but is too short to hold an id, and a folder.
    write_file(dir / "noise.txt", "not an archive");
    write_file(dir / "tiny", "EGGA");
    testsupport::make_dirs(dir / "sub");

    auto set = egg::MultiVolumeReader::try_open(dir / "first");
    ASSERT_TRUE(set) << set.error().render();
    ASSERT_TRUE(set->has_value());
    const auto& segments = (*set)->segments();
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[1].path, dir / "zzz.egg");
    EXPECT_EQ(segments[2].path, dir / "a.vol");
    EXPECT_EQ(segments[3].path, dir / "chunk.bin");
    // The first volume is mapped whole, its own headers included, because the archive parser later
    // reads them from virtual offset 0.
    EXPECT_EQ(segments[0].data_start, 0u);
    EXPECT_EQ(segments[0].length, volumes[0].size());
    for (std::size_t i = 1; i < 4; ++i) {
        // Later volumes are mapped from behind their prefix, which must not show up in the joined
        // data. Its 33 bytes are the 14-byte archive header, a 15-byte split field (7 bytes of
        // framing and two 4-byte ids) and the 4-byte end signature.
        EXPECT_EQ(segments[i].data_start, 33u);
        // The virtual ranges must touch with neither gap nor overlap, since a block may start in
        // one volume and go on in the next.
        EXPECT_EQ(segments[i].virtual_start, segments[i - 1].virtual_start + segments[i - 1].length);
        EXPECT_EQ(segments[i].length, volumes[i].size() - 33);
    }

    // The reader is moved into the archive here, so the segments reference above must not be used
    // from this point on.
    auto r = egg::EggArchive::from_reader(std::move(**set));
    ASSERT_TRUE(r) << eggtest::render(r);
    ASSERT_EQ(r->entries.size(), 3u);
    EXPECT_EQ(r->entries[0].name, "one.txt");
    EXPECT_EQ(r->entries[2].name, "dir/two.txt");
    EXPECT_EQ(eggtest::stored_data(*r->reader, r->entries[0]), std::string(300, 'a') + "tail");
    // stored_data gives the bytes as they lie in the archive, still compressed, so the expected
    // value is the same input compressed again with the same method.
    EXPECT_EQ(eggtest::stored_data(*r->reader, r->entries[2]), w::compress(w::deflate, std::string(2000, 'q')));
}

TEST(MultiVolume, ReadsStopAtVolumeEnds) {
    TempDir dir;
    const auto volumes = w::write_volumes(sample(), {100}, {1, 2});
    write_set(dir, {"a", "b"}, volumes);
    auto set = egg::MultiVolumeReader::try_open(dir / "a");
    ASSERT_TRUE(set && set->has_value());
    egg::MultiVolumeReader& reader = **set;
    const std::uint64_t first_end = volumes[0].size();
    std::uint8_t buf[64];
    // Stands three bytes before the first volume's end. The 64-byte read that follows returns 3,
    // so callers must treat a short read as normal and read again.
    ASSERT_EQ(reader.seek(io::Whence::Start, static_cast<std::int64_t>(first_end - 3)).value(), first_end - 3);
    ASSERT_EQ(reader.read(buf).value(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), volumes[0].substr(first_end - 3));
    ASSERT_EQ(reader.read(std::span(buf, 5)).value(), 5u);
    // The next read goes on in the second volume at file offset 33, just behind its prefix.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), volumes[1].substr(33, 5));
    // Skipped prefix bytes do not count: the position moves by the 5 bytes delivered and not by
    // 38.
    EXPECT_EQ(reader.position(), first_end + 5);

    EXPECT_EQ(reader.seek(io::Whence::End, 0).value(), reader.total_length());
    EXPECT_EQ(reader.read(buf).value(), 0u);
    // Seeking past the end is allowed and is reported as the real position. Reads from there
    // return 0, just as they do exactly at the end.
    EXPECT_EQ(reader.seek(io::Whence::End, 10).value(), reader.total_length() + 10);
    EXPECT_EQ(reader.read(buf).value(), 0u);
    auto before = reader.seek(io::Whence::Start, -1);
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().render(), R"(Error { kind: InvalidInput, message: "seek before start" })");
    // A position whose place in the last volume would pass 2^63, and sums that overflow.
    EXPECT_FALSE(reader.seek(io::Whence::Start, INT64_MAX));
    // The refused seek has still moved the logical position to INT64_MAX, so one more step
    // overflows. Had the position stayed at total_length() + 10, this seek would succeed.
    EXPECT_FALSE(reader.seek(io::Whence::Current, 1));
    EXPECT_FALSE(reader.seek(io::Whence::End, INT64_MAX));
    // Stepping back by INT64_MAX lands exactly on 0, which confirms where the refused seeks left
    // the position. The read after it shows that the reader still works once the position is valid
    // again.
    EXPECT_EQ(reader.seek(io::Whence::Current, -INT64_MAX).value(), 0u);
    ASSERT_EQ(reader.read(std::span(buf, 4)).value(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "EGGA");
}

TEST(MultiVolume, WhatIsNoSet) {
    TempDir dir;
    write_file(dir / "single.egg", w::write(sample()));
    const auto volumes = w::write_volumes(sample(), {100}, {1, 2});
    write_set(dir, {"a", "last"}, volumes);
    write_file(dir / "text", "hello, world");
    // "single" means that there is nothing to join, and says nothing about whether the file is a
    // valid archive: the plain text file below gets the same answer.
    EXPECT_EQ(open_error(dir / "single.egg"), "single");
    EXPECT_EQ(open_error(dir / "last"), "single");  // its next id is 0
    EXPECT_EQ(open_error(dir / "text"), "single");
    EXPECT_EQ(open_error(dir / "a"), "set");
    EXPECT_EQ(open_error(dir / "missing"),
              R"(CantOpenFile(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
}

TEST(MultiVolume, MissingVolumesAndCycles) {
    TempDir dir;
    const auto volumes = w::write_volumes(sample(), {100, 100}, {0x10, 0xABCD, 0x30});
    // The third volume is present but cannot be reached, because the second, which is left out, is
    // the one that names its id.
    write_set(dir, {"v1", "v3"}, {volumes[0], volumes[2]});
    // The message carries the id that the previous volume asked for, as eight hex digits, since no
    // file name is known for it.
    EXPECT_EQ(open_error(dir / "v1"),
              R"(CantOpenFile(Custom { kind: NotFound, error: "split volume with ID 0x0000abcd not found" }))");

    TempDir cycle;
    // A -> B -> A: B names A as its next volume.
    auto ab = w::write_volumes(sample(), {100}, {0xA, 0xB});
    // Takes the middle volume of a chain 0xA, 0xB, 0xA, whose previous and next ids are both 0xA,
    // and puts it in place of the B that ended the chain.
    ab[1] = w::write_volumes(sample(), {100, 100}, {0xA, 0xB, 0xA})[1];
    write_set(cycle, {"A", "B"}, ab);
    EXPECT_EQ(open_error(cycle / "A"), "CorruptedFile");

    TempDir self;
    // With both ids equal to 5, the first volume names its own id as the next one. This is the
    // shortest cycle, and one file is enough for it.
    write_file(self / "S", w::write_volumes(sample(), {100}, {0x5, 0x5})[0]);
    EXPECT_EQ(open_error(self / "S"), "CorruptedFile");
}

TEST(MultiVolume, FirstMatchInListingOrderAndDamagedVolumes) {
    TempDir dir;
    const auto volumes = w::write_volumes(sample(), {100}, {1, 2});
    write_file(dir / "a", volumes[0]);
    write_file(dir / "b1", volumes[1]);
    // Both candidates share the 33-byte prefix, and so the same id, but b2 carries other data
    // behind it. The id alone decides, so the content cannot break the tie.
    write_file(dir / "b2", volumes[1].substr(0, 33) + std::string(5000, 'x'));
    // The order of a directory listing depends on the file system, so the test lists the directory
    // itself and expects the reader to pick the same file. Nothing may be written to the directory
    // between the two listings.
    std::string first_listed;
    DIR* d = opendir(dir.path().c_str());
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "b1" || n == "b2") {
            first_listed = n;
            break;
        }
    }
    closedir(d);
    auto set = egg::MultiVolumeReader::try_open(dir / "a");
    ASSERT_TRUE(set && set->has_value());
    EXPECT_EQ((*set)->segments()[1].path, dir / first_listed);

    // A volume that is found by its id but is damaged after it.
    TempDir bad;
    write_file(bad / "a", volumes[0]);
    // Twenty bytes keep the 14-byte header, so the id is still found, but leave just 6 bytes of
    // the split field. The result is a read error and not the message about a volume that was not
    // found.
    write_file(bad / "b", volumes[1].substr(0, 20));  // cut inside its prefix headers
    EXPECT_EQ(open_error(bad / "a"), R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))");
}

TEST(MultiVolume, AVolumeThatCannotBeOpenedIsPassedOver) {
    TempDir dir;
    const auto volumes = w::write_volumes(sample(), {100}, {1, 2});
    write_file(dir / "a", volumes[0]);
    write_file(dir / "locked", volumes[1]);
    chmod((dir / "locked").c_str(), 0);
    write_file(dir / "open", volumes[1]);
    // As an unprivileged user the locked copy cannot be read and the other is taken.
    if (geteuid() != 0) {
        // The expected choice does not depend on which of the two copies the directory lists
        // first.
        auto set = egg::MultiVolumeReader::try_open(dir / "a");
        ASSERT_TRUE(set && set->has_value());
        EXPECT_EQ((*set)->segments()[1].path, dir / "open");
        return;
    }
    // Root can read a file of mode 0, so the check needs another user. A child process drops its
    // rights for it, which leaves the test process as it was.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group ids must go first: once the user ids are dropped, the process may no longer
        // change its groups. Status 3 keeps a failed drop apart from a wrong choice, which is 1.
        if (setresgid(testsupport::kNobody, testsupport::kNobody, testsupport::kNobody) != 0 ||
            setresuid(testsupport::kNobody, testsupport::kNobody, testsupport::kNobody) != 0)
            _exit(3);
        auto set = egg::MultiVolumeReader::try_open(dir / "a");
        // _exit ends the child without running destructors or exit handlers, so TempDir objects
        // and the test framework's state are left to the parent.
        _exit(set && set->has_value() && (*set)->segments()[1].path == dir / "open" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Many volumes under a descriptor limit far below their number.
TEST(MultiVolume, ThousandsOfVolumesFewDescriptors) {
    TempDir dir;
    w::Archive a;
    std::string data;
    for (int i = 0; i < 3000; ++i) data += static_cast<char>('a' + i % 26);
    a.entries.push_back(w::file("long.txt", data, w::store, 512));
    // The ids are 7 apart, so adding one to an id never gives the next volume's.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 1500; ++i) ids.push_back(0x5000 + i * 7);
    // The first 1499 volumes hold 2 bytes of the body each, 2998 in all, and the last takes the
    // rest. Headers and data blocks are therefore both cut across many volumes.
    const auto volumes = w::write_volumes(a, std::vector<std::size_t>(1499, 2), ids);
    // The names are a permutation: 7919 shares no factor with 1500, so no two volumes get the same
    // name. Volume 0 becomes part0 and volume 1 becomes part419.
    for (std::size_t i = 0; i < volumes.size(); ++i)
        write_file(dir / ("part" + std::to_string((i * 7919) % 1500)), volumes[i]);
    const std::string first = dir / "part0";

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With 32 descriptors for 1500 volumes, the reader cannot keep one open for each. The
        // limit is set in the child because the hard limit is lowered too, and an unprivileged
        // process could not raise it again.
        rlimit limit{32, 32};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        auto set = egg::MultiVolumeReader::try_open(first);
        // The exit codes name the step that failed: 1 for opening the set, 2 for parsing the
        // archive, 3 for setting the limit and 4 for data that differs.
        if (!set || !set->has_value() || (*set)->segments().size() != 1500) _exit(1);
        auto r = egg::EggArchive::from_reader(std::move(**set));
        if (!r || r->entries.size() != 1) _exit(2);
        _exit(eggtest::stored_data(*r->reader, r->entries[0]) == data ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MultiVolume, MoreThanTenThousandVolumesAreRefused) {
    TempDir dir;
    w::Archive a;
    a.entries.push_back(w::file("x", "y"));
    std::vector<std::uint32_t> ids;
    // Ids start at 1 because a next id of 0 ends a chain.
    for (std::uint32_t i = 1; i <= 10001; ++i) ids.push_back(i);
    // Cuts of size 0 leave the first 10,000 volumes with hardly more than their prefixes, and the
    // last holds the body. The number of volumes is thus tested with little data.
    const auto volumes = w::write_volumes(a, std::vector<std::size_t>(10000, 0), ids);
    for (std::size_t i = 0; i < volumes.size(); ++i) write_file(dir / std::to_string(i), volumes[i]);
    EXPECT_EQ(open_error(dir / "0"), "CorruptedFile");
    // 10,000 volumes, the last one ending the chain, are a set.
    ids.pop_back();
    // Files are named from 0 and ids count from 1, so the file "10000" is the volume with id
    // 10001.
    std::remove((dir / "10000").c_str());
    // The file "9999" named id 10001 as its successor, so it is written again as the end of a
    // shorter chain. The other files can stay, since their ids and neighbours have not changed.
    write_file(dir / "9999", w::write_volumes(a, std::vector<std::size_t>(9999, 0), ids).back());
    auto set = egg::MultiVolumeReader::try_open(dir / "0");
    ASSERT_TRUE(set) << set.error().render();
    ASSERT_TRUE(set->has_value());
    EXPECT_EQ((*set)->segments().size(), 10000u);
}

TEST(ReadSplitInfo, FromThePrefixHeaders) {
    // Turns the outcomes into text: "prev,next" for a split field, "none" where there is none, or
    // the rendered error.
    const auto info = [](const std::string& bytes) -> std::string {
        io::OwnedCursor c(bytes);
        auto r = egg::read_split_info(c);
        if (!r) return r.error().render();
        if (!*r) return "none";
        return std::to_string((*r)->prev_id) + "," + std::to_string((*r)->next_id);
    };
    const std::string header = w::le32(w::signature::archive) + std::string(10, '\0');
    // The solid field and a field with an unknown signature come first, so the scan has to step
    // over both to reach the split field.
    EXPECT_EQ(info(header + w::extra(w::signature::solid, "abc") + w::extra(0x99999999, "") +
                   w::extra(w::signature::split, w::le32(3) + w::le32(4)) + w::le32(w::signature::end)),
              "3,4");
    // The end signature stops the scan, and a split field behind it is not seen.
    EXPECT_EQ(info(header + w::le32(w::signature::end) + w::extra(w::signature::split, w::le32(3) + w::le32(4))),
              "none");
    // Input too short for the signature, or with another one, counts as "none" and not as an
    // error. Failing starts once a split field has been recognised, as in the last case, where 2
    // bytes stand where 8 are needed.
    EXPECT_EQ(info("EGG"), "none");
    EXPECT_EQ(info("EGGB" + std::string(20, '\0')), "none");
    EXPECT_EQ(info(header + w::extra(w::signature::split, "ab")),
              R"(Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" }))");
}

TEST(ReadHeaderId, TenBytesStartingWithEgga) {
    TempDir dir;
    // The id is the last four of these ten bytes, behind the 4-byte signature and a 2-byte field.
    // The rest of the archive header is not needed to read it.
    write_file(dir / "ok", w::le32(w::signature::archive) + w::le16(0x100) + w::le32(0xCAFEBABE));
    // Nine bytes, one short of a complete id.
    write_file(dir / "short", w::le32(w::signature::archive) + w::le16(0x100) + "abc");
    write_file(dir / "other", "EGGB" + std::string(10, '\0'));
    EXPECT_EQ(egg::read_header_id(dir / "ok"), 0xCAFEBABEu);
    EXPECT_EQ(egg::read_header_id(dir / "short"), std::nullopt);
    EXPECT_EQ(egg::read_header_id(dir / "other"), std::nullopt);
    // A file that does not exist gives the same nullopt as one that is no archive, so a caller
    // cannot tell the two apart from this result.
    EXPECT_EQ(egg::read_header_id(dir / "none"), std::nullopt);
}

}  // namespace
