// The request protocol: both accepted forms, every refusal (status 2 with
// nothing printed), dispatch on the format word, the ids set and the exact
// bytes of the answer.
#include "engine_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace enginetest;
using testsupport::TempDir;

namespace {

// The search resumes after the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty: an empty one is found at every
// position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

// A depth of 2 gives "[[]]", so the value is valid JSON at every depth above zero.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Every test gets its own four-entry archive and the listing the engine gives for it. Accepted
// requests are compared with that listing byte for byte.
class RequestTest : public ::testing::Test {
protected:
    // The entries are added in the order of the command, which makes a.txt index 0 and d.txt index
    // 3; the ids in the tests below count on it. A fatal failure here keeps the test body from
    // running, so no test compares against an empty answer.
    void SetUp() override {
        REQUIRE_TOOL("zip");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            testsupport::write_file(dir / name, std::string("contents of ") + name);
        auto r = testsupport::sh("zip -q -X archive.zip a.txt b.txt c.txt d.txt", in_dir(dir.path()));
        ASSERT_EQ(r.status, 0) << r.err;
        archive = dir / "archive.zip";
        auto listing = run_request(request(archive, "zip"));
        ASSERT_EQ(listing.status, 0);
        answer = listing.out;
    }

    // "ARCHIVE" in a case's text stands for the archive's path.
    std::string text(const std::string& t) const { return replace_all(t, "ARCHIVE", archive); }

    TempDir dir;
    std::string archive;
    std::string answer;
};

// A status of 0 also promises the full listing as output, any other status promises no output.
struct Case {
    const char* what;
    std::string request;
    int status;
};

TEST_F(RequestTest, FormsAndRefusals) {
    // The object around the nested value counts as a level itself: 127 arrays inside it make the
    // accepted 128, and 128 arrays make the refused 129. The largest accepted id, 2^64 - 1, names
    // none of the four entries, so without an output folder the plain listing still comes back,
    // whereas IdsWithoutOutputWriteNothing shows id 0 being refused.
    const std::vector<Case> cases = {
        {"object", R"({"path":"ARCHIVE","format":"zip"})", 0},
        {"array with nulls", R"(["ARCHIVE","zip",null,null,null,null])", 0},
        {"unknown key holding an object with an array",
         R"({"path":"ARCHIVE","x":{"y":[1,{"z":null}]},"format":"zip"})", 0},
        {"optional keys null", R"({"path":"ARCHIVE","format":"zip","password":null,"output":null,"ids":null})", 0},
        {"whitespace around", " \n\t{\"path\":\"ARCHIVE\",\"format\":\"zip\"}\r\n ", 0},
        {"repeated key inside a skipped value", R"({"path":"ARCHIVE","format":"zip","x":{"k":1,"k":2}})", 0},
        {"nesting of 128 levels", "{\"path\":\"ARCHIVE\",\"format\":\"zip\",\"x\":" + nested_arrays(127) + "}", 0},
        {"nesting of 129 levels", "{\"path\":\"ARCHIVE\",\"format\":\"zip\",\"x\":" + nested_arrays(128) + "}", 2},
        {"path alone", R"({"path":"ARCHIVE"})", 2},
        {"format alone", R"({"format":"zip"})", 2},
        {"path twice", R"({"path":"ARCHIVE","format":"zip","path":"ARCHIVE"})", 2},
        {"password twice", R"({"path":"ARCHIVE","format":"zip","password":"a","password":"a"})", 2},
        {"five values", R"(["ARCHIVE","zip",null,null,null])", 2},
        {"seven values", R"(["ARCHIVE","zip",null,null,null,null,null])", 2},
        {"required value null", R"(["ARCHIVE",null,null,null,null,null])", 2},
        {"path not text", R"({"path":1,"format":"zip"})", 2},
        {"format null", R"({"path":"ARCHIVE","format":null})", 2},
        {"password a number", R"({"path":"ARCHIVE","format":"zip","password":1})", 2},
        {"ids a string", R"({"path":"ARCHIVE","format":"zip","ids":"1"})", 2},
        {"ids negative", R"({"path":"ARCHIVE","format":"zip","ids":[-1]})", 2},
        {"ids fractional", R"({"path":"ARCHIVE","format":"zip","ids":[1.5]})", 2},
        {"ids in exponent form", R"({"path":"ARCHIVE","format":"zip","ids":[1e0]})", 2},
        {"ids above 64 bits", R"({"path":"ARCHIVE","format":"zip","ids":[18446744073709551616]})", 2},
        {"ids at the 64-bit limit", R"({"path":"ARCHIVE","format":"zip","ids":[18446744073709551615]})", 0},
        {"inputs not an array", R"({"path":"ARCHIVE","format":"zip","inputs":{}})", 2},
        {"input of three values", R"({"path":"x","format":"zip","password":"p","inputs":[["s","n",1]]})", 2},
        {"input size negative",
         R"({"path":"x","format":"zip","password":"p","inputs":[{"source":"s","name":"n","size":-1,"folder":false}]})",
         2},
        {"input folder not a boolean",
         R"({"path":"x","format":"zip","password":"p","inputs":[{"source":"s","name":"n","size":1,"folder":0}]})", 2},
        {"input key twice",
         R"({"path":"x","format":"zip","password":"p","inputs":[{"source":"s","name":"n","name":"n","size":1,"folder":false}]})",
         2},
        {"input key missing", R"({"path":"x","format":"zip","password":"p","inputs":[{"source":"s","name":"n","size":1}]})",
         2},
        {"text after the value", R"({"path":"ARCHIVE","format":"zip"} x)", 2},
        {"second value", R"({"path":"ARCHIVE","format":"zip"}{})", 2},
        {"byte-order mark", "\xEF\xBB\xBF{\"path\":\"ARCHIVE\",\"format\":\"zip\"}", 2},
        {"empty input", "", 2},
        {"not JSON", "path=ARCHIVE", 2},
        {"a bare string", R"("ARCHIVE")", 2},
        {"format in capitals", R"({"path":"ARCHIVE","format":"ZIP"})", 14},
        {"unknown format", R"({"path":"ARCHIVE","format":"tar"})", 14},
        // "inputs" makes it a pack request whatever the format; this one has no password.
        {"pack request with format rar", R"({"path":"ARCHIVE.new","format":"rar","inputs":[]})", 10},
    };
    // The checks do not stop the loop, so one failing case leaves the later ones running and each
    // message carries the label of its case.
    for (const Case& c : cases) {
        // The request goes out as raw text, because several cases are not valid JSON and could not
        // be built as a JSON value. The path is pasted in unescaped, so it must hold no quote or
        // backslash.
        auto r = run_engine(text(c.request));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        if (c.status == 0)
            EXPECT_EQ(r.out, answer) << c.what;
        else
            EXPECT_EQ(r.out, "") << c.what;
    }
}

TEST_F(RequestTest, IdsAreASet) {
    TempDir out;
    // The raw string is closed and reopened around the output path. The ids are neither sorted nor
    // unique: 3 comes twice and before 1, and the result must be just the files "1" and "3".
    auto r = run_engine(text(R"({"path":"ARCHIVE","format":"zip","output":")" + out.path() + R"(","ids":[3,3,1]})"));
    ASSERT_EQ(r.status, 0);
    // The answer of an extraction is the full listing.
    EXPECT_EQ(r.out, answer);
    // Entries 0 and 2 were not asked for, so only the listing may mention them.
    EXPECT_FALSE(testsupport::exists(out / "0"));
    EXPECT_EQ(testsupport::read_file(out / "1"), "contents of b.txt");
    EXPECT_FALSE(testsupport::exists(out / "2"));
    EXPECT_EQ(testsupport::read_file(out / "3"), "contents of d.txt");
}

TEST_F(RequestTest, EmptyIdsExtractNothing) {
    TempDir out;
    // An empty list is a selection of nothing, not a missing selection: the request succeeds with
    // the full listing, and the output folder stays empty.
    auto r = run_engine(text(R"({"path":"ARCHIVE","format":"zip","output":")" + out.path() + R"(","ids":[]})"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, answer);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(RequestTest, OutputPathForms) {
    // A trailing slash gets no second one, and a relative folder is taken
    // from the engine's working folder.
    testsupport::make_dirs(dir / "rel");
    auto slash = run_engine(text(R"({"path":"ARCHIVE","format":"zip","output":")" + dir.path() + R"(/rel/","ids":[0]})"));
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(testsupport::read_file(dir / "rel/0"), "contents of a.txt");
    // This run asks for another id than the first one, so the file left by the first run cannot
    // satisfy the check.
    auto relative = run_engine(text(R"({"path":"ARCHIVE","format":"zip","output":"rel","ids":[2]})"), in_dir(dir.path()));
    EXPECT_EQ(relative.status, 0);
    EXPECT_EQ(testsupport::read_file(dir / "rel/2"), "contents of c.txt");
}

TEST_F(RequestTest, IdsWithoutOutputWriteNothing) {
    // The engine runs inside the test's folder, so a file written relative to its working folder
    // would show up as "0" there.
    auto r = run_engine(text(R"({"path":"ARCHIVE","format":"zip","ids":[0]})"), in_dir(dir.path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(testsupport::exists(dir / "0"));
}

TEST(AnswerTest, EscapingIsByteExact) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    // Each name is one entry; the answer must carry exactly these bytes.
    python(R"(
import zipfile
names = ['a"b\\c\t', 'x\x01y\x1fz', 'del\x7f', '\ud55c\uae00.txt', 'ctl\x08\x0c\n\r', 'sl/ash']
with zipfile.ZipFile('names.zip', 'w') as z:
    for n in names:
        z.writestr(zipfile.ZipInfo(n), b'')
)",
           dir.path());
    auto r = run_request(request(dir / "names.zip", "zip"));
    ASSERT_EQ(r.status, 0);
    // The entries hold no data, hence size 0 and CRC 0. Key order and the absence of spaces are
    // part of what is compared.
    auto item = [](const std::string& quoted_name) {
        return R"({"name":)" + quoted_name + R"(,"size":0,"folder":false,"locked":false,"crc":0,"skip":false})";
    };
    // The names with 0x7F and Korean text use ordinary literals, since a raw string would keep
    // \x7f as four characters.
    const std::string expected = "[" + item(R"("a\"b/c\t")") + "," + item(R"("x\u0001y\u001fz")") + "," +
                                 item("\"del\x7f\"") + "," + item("\"\xED\x95\x9C\xEA\xB8\x80.txt\"") + "," +
                                 item(R"("ctl\b\f\n\r")") + "," + item(R"("sl/ash")") + "]";
    EXPECT_EQ(r.out, expected);
}

TEST(AnswerTest, EmptyArchiveAnswersEmptyArray) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    python("import zipfile; zipfile.ZipFile('empty.zip', 'w').close()", dir.path());
    auto r = run_request(request(dir / "empty.zip", "zip"));
    EXPECT_EQ(r.status, 0);
    // Two bytes are the whole answer; a trailing newline would fail here.
    EXPECT_EQ(r.out, "[]");
}

TEST(AnswerTest, WriteFailures) {
    REQUIRE_TOOL("python3");
    TempDir dir;
    // Five hundred entries of nearly 80 bytes each make an answer of about 40 KB, against one
    // short item for the small archive.
    python("import zipfile\nwith zipfile.ZipFile('small.zip', 'w') as z: z.writestr('a', b'')\n"
           "with zipfile.ZipFile('big.zip', 'w') as z:\n    for i in range(500): z.writestr('entry%d' % i, b'')",
           dir.path());
    // With standard output closed, a write during the answer and the last
    // flush of an answer that fits the buffer both fail with 2.
    for (const char* archive : {"big.zip", "small.zip"}) {
        testsupport::RunOptions o;
        o.input = request(dir / archive, "zip").dump();
        // With exec the engine takes the shell's place, so the status and signal seen here are its
        // own.
        auto r = testsupport::sh("exec " + engine() + " >&-", o);
        EXPECT_EQ(r.status, 2) << archive;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
