/*
 * Tests the text form of table hashes and the check of a stored digest file against a set of
 * tables. A line is 70 bytes: four of tag, a space, 64 hex digits and a line feed. The tables are
 * only tags, pointers and lengths into memory the tests own, so no font file is needed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/TableDigest.h"
#include "tests/support/TestBytes.h"

using namespace testbytes;
using Result = TableDigest::Result;

namespace {

const Bytes kAbc = text("abc");
// Points into kAbc, which must stay above it: globals of one source file are built in order, and a
// table built first would take its pointer from an unbuilt vector.
const std::vector<TableDigest::Table> kTables = {
    {{'C', 'F', 'F', ' '}, kAbc.data(), kAbc.size()},
    {{'h', 'e', 'a', 'd'}, nullptr, 0},
};
// SHA-256 of "abc" and of nothing.
const std::string kText =
    "CFF  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
    "head e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";

}  // namespace

TEST(TableDigest, OneLinePerTableInNewDirectoryOrder) {
    std::string formatted;
    ASSERT_TRUE(TableDigest::format(kTables, formatted));
    EXPECT_EQ(formatted, kText);
    EXPECT_EQ(TableDigest::digestPath("/app/host/K-FNT-X.dat"), "/app/host/K-FNT-X.dat.sha256");
}

// A font of a few megabytes is hashed by several threads at once; its lines
// are those of each table hashed alone, in directory order, whatever the
// tables' sizes.
TEST(TableDigest, ManyTablesHashedTogetherGiveEachTablesOwnLine) {
    std::vector<Bytes> data;
    for (size_t size : {700000u, 3u, 900000u, 0u, 600000u, 800001u}) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) {
            // Adding the size makes the contents differ between tables, so a hash put on the wrong
            // line would show.
            bytes[i] = static_cast<uint8_t>(i * 7 + size);
        }
        data.push_back(std::move(bytes));
    }
    std::vector<TableDigest::Table> tables;
    std::string alone;
    // The tables only borrow their bytes, so data must be complete by now and outlive the calls to
    // format.
    for (size_t i = 0; i < data.size(); ++i) {
        const TableDigest::Table table{{'t', 'b', 'l', static_cast<char>('0' + i)}, data[i].data(),
                                       data[i].size()};
        tables.push_back(table);
        std::string line;
        ASSERT_TRUE(TableDigest::format({table}, line));
        alone += line;
    }
    std::string together;
    ASSERT_TRUE(TableDigest::format(tables, together));
    EXPECT_EQ(together, alone);
}

// Anything but the exact text for these tables refuses them; a digest file
// that is no regular file never makes the check wait.
TEST(TableDigest, ChecksTheFileBesideTheSabunFile) {
    TempDir dir;
    const std::string sabun = dir.file("K-FNT-X.dat");
    const std::string digest = TableDigest::digestPath(sabun);
    std::string flipped = kText;
    // The digit at 10 is 6 and becomes a, so the line stays well formed and only its value is
    // wrong. The upper-case B below does the opposite: same value, wrong form.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    std::string upper = kText;
    upper[5] = 'B';
    struct Case {
        const char* what;
        std::string text;
        Result result;
    } cases[] = {
        {"the same", kText, Result::kMatch},
        {"one hex digit", flipped, Result::kMismatch},
        {"another tag", "GPOS" + kText.substr(4), Result::kMismatch},
        {"one line short", kText.substr(0, TableDigest::kLineSize), Result::kMismatch},
        {"a line more", kText + kText.substr(0, TableDigest::kLineSize), Result::kMismatch},
        {"upper-case hex", upper, Result::kMalformed},
        {"no last line feed", kText.substr(0, kText.size() - 1), Result::kMalformed},
        {"empty", "", Result::kMalformed},
        {"longer than 255 lines", std::string(TableDigest::kMaxFileSize + TableDigest::kLineSize, 'a'),
         Result::kMalformed},
    };
    // Each case overwrites the file at the path digestPath gives. The sabun file itself is never
    // written, as check works from its path alone.
    for (const Case& c : cases) {
        dir.write("K-FNT-X.dat.sha256", Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(TableDigest::check(sabun, kTables), c.result) << c.what;
    }

    ::unlink(digest.c_str());
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kAbsent);
    // A plain open of a FIFO for reading blocks until a writer comes, and here none does.
    ASSERT_EQ(::mkfifo(digest.c_str(), 0644), 0);
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kUnreadable) << "a FIFO";
    ::unlink(digest.c_str());
    // The link itself exists though its target does not, so the answer is kUnreadable and not
    // kAbsent.
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), digest.c_str()), 0);
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kUnreadable) << "a dangling link";
}
