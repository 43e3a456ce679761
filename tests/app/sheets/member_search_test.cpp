// The preview's search: case ignored, composed and decomposed forms equal,
// and a match only over whole characters, over keys folded the way the
// listing folds them.
#include "model/MemberSearch.hpp"
#include "sheets_support.hpp"

#include <gtest/gtest.h>

using sheetstest::kDecomposed;

namespace {

// Puts a single path through the search. The same turkic flag goes to the key and to the query,
// because the two match only when both were folded by the same rules. One returned index means the
// path was found.
bool found(const std::string& path, const QString& query, bool turkic = false) {
    return MemberSearch::matching({MemberSearch::key(path, turkic)}, query, turkic).size() == 1;
}

}  // namespace

TEST(MemberSearch, AMemberIsFoundByAnyCaseAndEitherFormOfItsCharacters) {
    const QString composed = QStringLiteral("한글");
    struct Case {
        const char* what;
        std::string path;
        QString query;
        // The refusals guard whole characters. Decomposed, 한 begins with the same two jamo that
        // make up 하, and é begins with a plain e, so a bare substring search over decomposed text
        // would find both. No precomposed q with a tilde exists, so composing the text first would
        // not be enough either.
        bool found;
    } cases[] = {
        {"lower finds upper", "docs/ABC.txt", QStringLiteral("abc"), true},
        {"upper finds lower", "docs/abc.txt", QStringLiteral("ABC"), true},
        {"a composed query finds a decomposed name", "사진/" + kDecomposed + ".jpg", composed, true},
        {"a decomposed query finds a composed name", "사진/한글.jpg", QString::fromStdString(kDecomposed), true},
        {"inside the path, across the slash", "보고서/2024/요약.txt", QStringLiteral("2024/요"), true},
        {"full case folding: ss finds ß", "straße.txt", QStringLiteral("STRASSE"), true},
        {"the query is not trimmed", "a b.txt", QStringLiteral(" b"), true},
        {"a space the path lacks", "ab.txt", QStringLiteral(" b"), false},
        {"not a part of a syllable", "한글.txt", QStringLiteral("하"), false},
        {"not a letter under its mark", "q\xCC\x83.txt", QStringLiteral("q"), false},
        {"the letter with its mark", "q\xCC\x83.txt", QStringLiteral("q\u0303"), true},
        {"accents count", "café.txt", QStringLiteral("cafe"), false},
        {"nothing like it", "a.txt", QStringLiteral("계약"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(found(c.path, c.query), c.found) << c.what;
}

TEST(MemberSearch, TurkicLocalesFoldTheDottedAndDotlessI) {
    EXPECT_TRUE(MemberSearch::turkic(QLocale(QLocale::Turkish)));
    EXPECT_FALSE(MemberSearch::turkic(QLocale(QLocale::Korean)));
    // Turkish: capital I is the capital of dotless ı, and İ that of i.
    EXPECT_TRUE(found("kırmızı.txt", QStringLiteral("KIRMIZI"), true));
    EXPECT_TRUE(found("istanbul.txt", QStringLiteral("İSTANBUL"), true));
    EXPECT_FALSE(found("istanbul.txt", QStringLiteral("ISTANBUL"), true));
    // Elsewhere I is the capital of i.
    EXPECT_TRUE(found("istanbul.txt", QStringLiteral("ISTANBUL"), false));
}

TEST(MemberSearch, AnEmptyQueryKeepsEveryMemberInOrder) {
    // These keys go in directly, without key(), so they are written already folded. They are
    // unsorted on purpose of the check: the result holds positions in this list, 0, 1, 2, not an
    // alphabetical order. The query "A" is folded to "a" and gives position 1.
    const std::vector<std::string> keys = {"b", "a", "c"};
    EXPECT_EQ(MemberSearch::matching(keys, QString(), false), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(MemberSearch::matching(keys, QStringLiteral("A"), false), (std::vector<std::size_t>{1}));
}
