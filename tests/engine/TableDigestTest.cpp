#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/TableDigest.h"
#include "engine/TableDigestCheck.h"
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

// A table of `size` bytes of a pattern, and the same bytes in runs of
// uneven lengths (1 byte, then 7, 4093, 65537, ...), which cross the piece
// boundaries anywhere.
struct RunTable {
    Bytes bytes;
    std::vector<Platform::ByteRun> runs;
    explicit RunTable(size_t size) : bytes(size) {
        for (size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 131 + i / 997);
        }
        const size_t lengths[] = {1, 7, 4093, 65537, 30011};
        for (size_t at = 0, k = 0; at < size; ++k) {
            const size_t n = std::min(lengths[k % 5], size - at);
            runs.push_back(Platform::ByteRun{bytes.data() + at, n});
            at += n;
        }
    }
};

// The version-2 text of the tables in pieces of `pieceSize` bytes, each
// line made from the piece's bytes alone.
std::string piecesText(const std::vector<std::pair<std::string, const Bytes*>>& tables,
                       size_t pieceSize) {
    std::string text = "version 2 piece " + std::to_string(pieceSize) + "\n";
    for (const auto& [tag, bytes] : tables) {
        size_t at = 0;
        do {
            const size_t n = std::min(pieceSize, bytes->size() - at);
            std::string line;
            EXPECT_TRUE(TableDigest::formatWholeTables(
                {{{tag[0], tag[1], tag[2], tag[3]}, bytes->data() + at, n}}, line));
            text += line;
            at += n;
        } while (at < bytes->size());
    }
    return text;
}

}  // namespace

TEST(TableDigest, OneLinePerTableInNewDirectoryOrder) {
    std::string formatted;
    ASSERT_TRUE(TableDigest::formatWholeTables(kTables, formatted));
    EXPECT_EQ(formatted, kText);
    // Version 2: the same lines for tables of one piece each.
    ASSERT_TRUE(TableDigest::format(kTables, formatted));
    EXPECT_EQ(formatted, "version 2 piece 1048576\n" + kText);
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
            bytes[i] = static_cast<uint8_t>(i * 7 + size);
        }
        data.push_back(std::move(bytes));
    }
    std::vector<TableDigest::Table> tables;
    std::string alone;
    for (size_t i = 0; i < data.size(); ++i) {
        const TableDigest::Table table{{'t', 'b', 'l', static_cast<char>('0' + i)}, data[i].data(),
                                       data[i].size()};
        tables.push_back(table);
        std::string line;
        ASSERT_TRUE(TableDigest::formatWholeTables({table}, line));
        alone += line;
    }
    std::string together;
    ASSERT_TRUE(TableDigest::formatWholeTables(tables, together));
    EXPECT_EQ(together, alone);
}

// Version 2 cuts each table into pieces of 1 MiB from its start, the last
// one shorter, and hashes each alone, from its bytes or across the runs
// that hold them.
TEST(TableDigest, PiecesOfEachTableInTableOrder) {
    const RunTable large(2 * 1024 * 1024 + 5);
    const Bytes small = text("abc");
    const std::string expected =
        piecesText({{"CFF ", &large.bytes}, {"head", &small}}, TableDigest::kPieceSize);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1 + 3 + 1);
    for (const bool bRuns : {false, true}) {
        SCOPED_TRACE(bRuns ? "runs" : "bytes");
        std::vector<TableDigest::Table> tables = {
            {{'C', 'F', 'F', ' '}, large.bytes.data(), large.bytes.size()},
            {{'h', 'e', 'a', 'd'}, small.data(), small.size()},
        };
        if (bRuns) {
            tables[0].runs = &large.runs;
        }
        std::string formatted;
        ASSERT_TRUE(TableDigest::format(tables, formatted));
        EXPECT_EQ(formatted, expected);
    }
}

// Anything but the exact text for these tables refuses them; a digest file
// that is no regular file never makes the check wait.
TEST(TableDigest, ChecksTheFileBesideTheSabunFile) {
    TempDir dir;
    const std::string sabun = dir.file("K-FNT-X.dat");
    const std::string digest = TableDigest::digestPath(sabun);
    std::string flipped = kText;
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
    for (const Case& c : cases) {
        dir.write("K-FNT-X.dat.sha256", Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(TableDigest::check(sabun, kTables), c.result) << c.what;
    }

    ::unlink(digest.c_str());
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kAbsent);
    dir.write("K-FNT-X.dat.sha256", Bytes(kText.begin(), kText.end()));
    ASSERT_EQ(::chmod(digest.c_str(), 0), 0);
    if (::access(digest.c_str(), R_OK) != 0) {
        EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kUnreadable) << "no read permission";
    }
    ::unlink(digest.c_str());
    ASSERT_EQ(::mkfifo(digest.c_str(), 0644), 0);
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kUnreadable) << "a FIFO";
    ::unlink(digest.c_str());
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), digest.c_str()), 0);
    EXPECT_EQ(TableDigest::check(sabun, kTables), Result::kUnreadable) << "a dangling link";
}

// Version 2 is read at the piece size it states, and is held to the same
// rules as version 1: its lines are those of these tables' pieces, in
// order, or the tables do not match; anything else in it is not the format.
TEST(TableDigest, ChecksAFileOfPiecesAtItsOwnPieceSize) {
    TempDir dir;
    const std::string sabun = dir.file("K-FNT-X.dat");
    const RunTable large(200 * 1024 + 3);
    const Bytes small = text("abc");
    const Bytes empty;
    std::vector<TableDigest::Table> tables = {
        {{'C', 'F', 'F', ' '}, large.bytes.data(), large.bytes.size(), &large.runs},
        {{'h', 'e', 'a', 'd'}, small.data(), small.size()},
        {{'p', 'o', 's', 't'}, nullptr, 0},
    };
    const std::vector<std::pair<std::string, const Bytes*>> named = {
        {"CFF ", &large.bytes}, {"head", &small}, {"post", &empty}};
    const std::string good = piecesText(named, 64 * 1024);  // 4 pieces of CFF
    const size_t head = good.find('\n') + 1;
    const std::string lines = good.substr(head);
    const size_t line = TableDigest::kLineSize;
    std::string flipped = good;
    flipped[head + 2 * line + 20] = flipped[head + 2 * line + 20] == 'a' ? 'b' : 'a';
    std::string wholeTables = piecesText(named, 1u << 30);
    wholeTables = wholeTables.substr(wholeTables.find('\n') + 1);
    std::string swapped = good;
    std::swap_ranges(swapped.begin() + static_cast<long>(head),
                     swapped.begin() + static_cast<long>(head + line),
                     swapped.begin() + static_cast<long>(head + line));
    struct Case {
        const char* what;
        std::string text;
        Result result;
    } cases[] = {
        {"the same", good, Result::kMatch},
        {"pieces of 1 MiB", piecesText(named, 1024 * 1024), Result::kMatch},
        {"one hex digit of the third piece", flipped, Result::kMismatch},
        {"two pieces swapped", swapped, Result::kMismatch},
        {"a piece short", good.substr(0, good.size() - line), Result::kMismatch},
        {"a piece more", good + lines.substr(0, line), Result::kMismatch},
        {"another piece size", "version 2 piece 131072\n" + lines, Result::kMismatch},
        {"version 1 lines of the same tables", wholeTables, Result::kMatch},
        {"a piece size below 64 KiB", "version 2 piece 32768\n" + lines, Result::kMalformed},
        {"above 1 GiB", "version 2 piece 2147483648\n" + lines, Result::kMalformed},
        {"not a power of two", "version 2 piece 100000\n" + lines, Result::kMalformed},
        {"a leading zero", "version 2 piece 065536\n" + lines, Result::kMalformed},
        {"no piece size", "version 2 piece \n" + lines, Result::kMalformed},
        {"the first line alone", good.substr(0, head), Result::kMalformed},
        {"version 3", "version 3 piece 65536\n" + lines, Result::kMalformed},
        {"a broken last line", good.substr(0, good.size() - 1), Result::kMalformed},
        {"longer than any digest file",
         "version 2 piece 65536\n" +
             std::string(TableDigest::kMaxPiecesFileSize, 'a'),
         Result::kMalformed},
    };
    for (const Case& c : cases) {
        dir.write("K-FNT-X.dat.sha256", Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(TableDigest::check(sabun, tables), c.result) << c.what;
    }
}

// The check of a file of pieces runs beside its caller: a table marked to
// change later is hashed before start returns, so what is written into it
// next does not count; the rest is hashed by the workers (or by finish, with
// none), and a check dropped before finish stops its workers.
TEST(TableDigest, PiecesAreCheckedBesideTheCaller) {
    TempDir dir;
    const std::string sabun = dir.file("K-FNT-X.dat");
    const RunTable large(3 * 1024 * 1024 + 17);
    Bytes head = text("head table before the adjustment");
    const Bytes original = head;
    std::vector<TableDigest::Table> tables = {
        {{'C', 'F', 'F', ' '}, large.bytes.data(), large.bytes.size(), &large.runs},
        {{'h', 'e', 'a', 'd'}, head.data(), head.size(), nullptr, true},
    };
    const std::string good =
        piecesText({{"CFF ", &large.bytes}, {"head", &original}}, 64 * 1024);
    dir.write("K-FNT-X.dat.sha256", Bytes(good.begin(), good.end()));
    for (const unsigned workers : {0u, 1u, 7u}) {
        SCOPED_TRACE(workers);
        head = original;
        TableDigestCheck check;
        ASSERT_EQ(check.start(Platform::instance(), sabun, tables, workers), Result::kNotChecked);
        head[8] ^= 0xFF;
        EXPECT_EQ(check.finish(), Result::kMatch);
        EXPECT_EQ(check.finish(), Result::kMatch);
        TableDigestCheck dropped;
        EXPECT_EQ(dropped.start(Platform::instance(), sabun, tables, workers), Result::kMismatch) << "head changed";
    }
    head = original;
    std::string wrongLast = good;
    // A digit of the last CFF piece.
    char& digit = wrongLast[wrongLast.size() - 2 * TableDigest::kLineSize + 6];
    digit = digit == 'a' ? 'b' : 'a';
    dir.write("K-FNT-X.dat.sha256", Bytes(wrongLast.begin(), wrongLast.end()));
    TableDigestCheck check;
    ASSERT_EQ(check.start(Platform::instance(), sabun, tables, 3), Result::kNotChecked);
    EXPECT_EQ(check.finish(), Result::kMismatch);
    {
        TableDigestCheck dropped;
        ASSERT_EQ(dropped.start(Platform::instance(), sabun, tables, 3), Result::kNotChecked);
    }
}
