#include <gtest/gtest.h>

#include "engine/SfntView.h"
#include "tests/support/TestBytes.h"

using namespace testbytes;

namespace {

Bytes twoTables() {
    return makeFont({{"head", makeHead()}, {"name", makeName({{1, 0, 0, 4, text("Full")}})}});
}

Bytes cut(Bytes b, size_t length) {
    b.resize(length);
    return b;
}

}  // namespace

// The directory is usable only when all numTables records lie inside; a
// single record is usable when it alone does.
TEST(SfntView, DirectoryAndEntriesAreBoundedByTheView) {
    const Bytes font = twoTables();
    struct Case {
        const char* name;
        Bytes bytes;
        bool bDirectory;
        bool bSecondEntry;
    } cases[] = {
        {"whole", font, true, true},
        {"no header", cut(font, 11), false, false},
        {"header only", cut(font, 12), false, false},
        {"first entry only", cut(font, 12 + 16), false, false},
        {"second entry one byte short", cut(font, 12 + 32 - 1), false, false},
        {"both entries", cut(font, 12 + 32), true, true},
    };
    for (const Case& c : cases) {
        const SfntView view(c.bytes.data(), c.bytes.size());
        SfntView::Entry entry;
        EXPECT_EQ(view.hasDirectory(), c.bDirectory) << c.name;
        EXPECT_EQ(view.entry(1, entry), c.bSecondEntry) << c.name;
        EXPECT_EQ(view.entryRecord(1) != nullptr, c.bSecondEntry) << c.name;
    }
    const SfntView none(nullptr, 0);
    EXPECT_EQ(none.numTables(), 0);
    EXPECT_FALSE(none.hasDirectory());
    EXPECT_EQ(none.entryRecord(0), nullptr);
}

TEST(SfntView, FindsTheFirstEntryWithATagAndOnlyTablesInside) {
    Bytes font = makeFont({{"head", makeHead()}, {"name", text("first")}, {"name", text("second")}});
    const SfntView view(font.data(), font.size());
    SfntView::Entry entry;
    ASSERT_TRUE(view.findEntry("name", entry));
    EXPECT_EQ(entry.index, 1u);
    EXPECT_EQ(entry.recordOffset, 12u + 16u);
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    ASSERT_TRUE(view.findTable("name", bytes, length));
    EXPECT_EQ(Bytes(bytes, bytes + length), text("first"));
    // Among the first entry alone there is no name table.
    EXPECT_FALSE(view.findEntry("name", 1, entry));
    EXPECT_FALSE(view.findEntry("cmap", entry));

    // A table that reaches past the end is found in the directory, never handed out.
    set32(font, 12 + 16 + 12, 0xFFFFFFF0);
    const SfntView broken(font.data(), font.size());
    EXPECT_TRUE(broken.findEntry("name", entry));
    EXPECT_FALSE(broken.tableInside(entry.table));
    EXPECT_FALSE(broken.findTable("name", bytes, length));
    // A count asked beyond the view stops at the first record outside.
    EXPECT_FALSE(view.findEntry("none", 70000, entry));
}

TEST(SfntNameRecords, VisitsOnlyRecordsInsideAndTellsWhenCut) {
    const Bytes name = makeName({{1, 0, 0, 4, text("Full")}, {3, 1, 0x409, 13, utf16("S")}});
    struct Case {
        size_t length;
        bool bHeader;
        size_t visited;
        bool bAllInside;
    } cases[] = {
        {5, false, 0, true},  // no header: nothing at all
        {6, true, 0, false},
        {6 + 12, true, 1, false},
        {6 + 24 - 1, true, 1, false},
        {6 + 24, true, 2, true},
    };
    for (const Case& c : cases) {
        const SfntNameRecords records(name.data(), c.length);
        size_t visited = 0;
        for (const SfntNameRecord& r : records) {
            EXPECT_EQ(r.nameID, visited == 0 ? 4 : 13);
            ++visited;
        }
        EXPECT_EQ(records.hasHeader(), c.bHeader) << c.length;
        EXPECT_EQ(visited, c.visited) << c.length;
        if (c.bHeader) {
            EXPECT_EQ(records.allInside(), c.bAllInside) << c.length;
        }
    }

    // Strings are handed out only when they lie inside the table.
    const SfntNameRecords whole(name.data(), name.size());
    auto first = whole.begin();
    ASSERT_NE(whole.string(*first), nullptr);
    EXPECT_EQ(Bytes(whole.string(*first), whole.string(*first) + 4), text("Full"));
    const SfntNameRecords short1(name.data(), name.size() - 1);
    auto second = ++short1.begin();
    EXPECT_FALSE(short1.stringInside(*second));
    EXPECT_EQ(short1.string(*second), nullptr);
}
