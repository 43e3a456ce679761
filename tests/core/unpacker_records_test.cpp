// The shared unpacking records: members, entries and results equal under
// canonical equivalence and hash alike, so a selection made from a listing in
// one form still finds its entries in the other.
#include "PocletCore/Unpacker.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Checks equality and hashing of the Unpacker value records, with one path spelled two ways as
// shared input. The two constants hold different bytes, so a bytewise string comparison would tell
// them apart. The record tests build a matching pair first, then vary one field at a time to show
// that equality still notices it.
const std::string kComposed = "\uC0AC\uC9C4/\uD55C\uAE00.txt";   // 사진/한글.txt
// The first syllable, U+C0AC, becomes the two jamo U+1109 U+1161; U+C9C4 needs three because it
// ends in a consonant.
const std::string kDecomposed = "\u1109\u1161\u110C\u1175\u11AB/\u1112\u1161\u11AB\u1100\u1173\u11AF.txt";

TEST(UnpackerRecords, MembersEqualUnderCanonicalEquivalenceAndHashAlike) {
    Unpacker::Member a{3, kComposed, 10, false, false, 0xDEADBEEF};
    Unpacker::Member b{3, kDecomposed, 10, false, false, 0xDEADBEEF};
    EXPECT_EQ(a, b);
    // Equal members must hash equally, or the set lookup below could probe the wrong bucket and
    // miss b.
    EXPECT_EQ(std::hash<Unpacker::Member>{}(a), std::hash<Unpacker::Member>{}(b));
    std::unordered_set<Unpacker::Member> selection{a};
    EXPECT_TRUE(selection.contains(b));

    // Each row changes exactly one of a's six initialisers, so a field ignored by the comparison
    // fails on its own row.
    const Unpacker::Member differing[] = {
        {4, kComposed, 10, false, false, 0xDEADBEEF},
        {3, "other", 10, false, false, 0xDEADBEEF},
        {3, kComposed, 11, false, false, 0xDEADBEEF},
        {3, kComposed, 10, true, false, 0xDEADBEEF},
        {3, kComposed, 10, false, true, 0xDEADBEEF},
        {3, kComposed, 10, false, false, 0xDEADBEEE},
    };
    for (const auto& d : differing) {
        EXPECT_NE(a, d) << d.id << " " << d.path;
        selection.insert(d);
    }
    // One original plus six variants; a smaller count would mean two variants compared equal to
    // each other.
    EXPECT_EQ(selection.size(), 7u);
}

TEST(UnpackerRecords, PlacementComparesByCase) {
    std::unordered_set<Unpacker::Placement> set{Unpacker::Placement::here, Unpacker::Placement::here};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(Unpacker::Placement{}, Unpacker::Placement::automatic);
    EXPECT_NE(Unpacker::Placement::here, Unpacker::Placement::namedFolder);
}

TEST(UnpackerRecords, ResultsAndEntriesCompareTextsUnderEquivalence) {
    Unpacker::Result a{"/d/" + kComposed, {"/d/" + kComposed}, 2, 1, 0, {"link"}};
    Unpacker::Result b{"/d/" + kDecomposed, {"/d/" + kDecomposed}, 2, 1, 0, {"link"}};
    EXPECT_EQ(a, b);
    Unpacker::Result c = a;
    c.skipped.push_back("other");
    EXPECT_NE(a, c);
    // Start again from a, so that junk alone accounts for the next inequality.
    c = a;
    c.junk = 1;
    EXPECT_NE(a, c);

    Unpacker::Entry e;
    e.parts = {"a", "b.txt"};
    e.engineID = 4;
    Unpacker::Entry f = e;
    EXPECT_EQ(e, f);
    // An empty engineID must differ from one holding 4.
    f.engineID.reset();
    EXPECT_NE(e, f);
    EXPECT_EQ(Unpacker::Result{}, Unpacker::Result{});
}

}  // namespace
