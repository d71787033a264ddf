/*
 * Writes big-endian font, name table and sabun images into byte vectors, and reads fonts back
 * through SfntView. makeFont and makeSabun build whole files from plain structs, with the put
 * functions appending and set32 patching fields already laid down. recordsFor compares two fonts
 * table by table and yields the records makeSabun takes. The checksum helpers share one rule: the
 * head table is summed with its checkSumAdjustment, bytes 8 to 11, as zero.
 */
#include "tests/support/TestBytes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/SfntView.h"

namespace testbytes {

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

void set32(Bytes& b, size_t at, uint32_t v) {
    // at() throws when the field runs past the end, so this overwrites existing bytes and never
    // grows the vector.
    b.at(at) = static_cast<uint8_t>(v >> 24);
    b.at(at + 1) = static_cast<uint8_t>(v >> 16);
    b.at(at + 2) = static_cast<uint8_t>(v >> 8);
    b.at(at + 3) = static_cast<uint8_t>(v);
}

uint32_t get32(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) |
           (uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

uint16_t get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((b.at(at) << 8) | b.at(at + 1));
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

uint32_t checksum(const uint8_t* p, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) {
            // Bytes past the end count as zero, so data gives the same sum with or without its
            // padding. The bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304; the sum
            // wraps at 32 bits.
            word = (word << 8) | (i + k < length ? p[i + k] : 0);
        }
        sum += word;
    }
    return sum;
}

void expectChecksumsHold(const Bytes& font) {
    Bytes padded = font;
    // The last table may end short of a 4-byte boundary; the padding lets its rounded length be
    // read below.
    padded.resize((font.size() + 3) / 4 * 4, 0);
    const std::vector<_TableList> entries = directory(font);
    // directory() stops at an entry it cannot read, so a smaller count than the header's shows
    // that one was dropped.
    EXPECT_EQ(entries.size(), get16(font, 4));
    for (size_t i = 0; i < entries.size(); ++i) {
        const _TableList& entry = entries[i];
        Bytes table(padded.begin() + entry.offset,
                    padded.begin() + entry.offset + (entry.length + 3) / 4 * 4);
        if (tagOf(entry) == "head") {
            std::fill(table.begin() + 8, table.begin() + 12, 0);
        }
        EXPECT_EQ(entry.checksum, checksum(table.data(), table.size())) << "table " << i;
    }
    // This sum includes the real checkSumAdjustment. makeHead leaves that field 0, so it has to be
    // filled in before the total can come out right.
    EXPECT_EQ(checksum(padded.data(), padded.size()), 0xB1B0AFBAu);
}

Bytes makeFont(const std::vector<Table>& tables, const std::string& version) {
    Bytes font = text(version);
    // A shorter version is filled with zero bytes and a longer one cut, as the field is 4 bytes
    // wide.
    font.resize(4);
    put16(font, static_cast<uint16_t>(tables.size()));
    put16(font, 0x0080);
    put16(font, 0x0003);
    put16(font, 0x0020);
    // Table data starts right after the directory: at 44 for two tables. If the first has 6 bytes,
    // the second starts at 52.
    size_t offset = 12 + 16 * tables.size();
    for (const Table& t : tables) {
        Bytes tag = text(t.tag);
        tag.resize(4, ' ');
        font.insert(font.end(), tag.begin(), tag.end());
        put32(font, checksum(t.data.data(), t.data.size()));
        put32(font, static_cast<uint32_t>(offset));
        put32(font, static_cast<uint32_t>(t.data.size()));
        offset += (t.data.size() + 3) / 4 * 4;
    }
    for (const Table& t : tables) {
        font.insert(font.end(), t.data.begin(), t.data.end());
        // Rounding the whole size works because the header and directory are a multiple of 4 long.
        // It must match the rounding of offset above, or the directory would point beside the
        // data.
        font.resize((font.size() + 3) / 4 * 4, 0);
    }
    return font;
}

bool findTable(const Bytes& font, const std::string& tag, uint32_t& offset, uint32_t& length) {
    SfntView::Entry entry;
    // The outputs stay untouched on failure, so callers set them beforehand.
    if (tag.size() != 4 || !SfntView(font.data(), font.size()).findEntry(tag.c_str(), entry)) {
        return false;
    }
    offset = entry.table.offset;
    length = entry.table.length;
    return true;
}

std::vector<_TableList> directory(const Bytes& font) {
    const SfntView view(font.data(), font.size());
    std::vector<_TableList> entries;
    SfntView::Entry entry;
    // The walk ends at the first entry the view refuses instead of skipping it, so an index in the
    // result is also the index in the directory. fixChecksums relies on that to find the field it
    // writes.
    for (size_t i = 0; i < view.numTables() && view.entry(i, entry); ++i) {
        entries.push_back(entry.table);
    }
    return entries;
}

void fixChecksums(Bytes& font) {
    const std::vector<_TableList> entries = directory(font);
    for (size_t i = 0; i < entries.size(); ++i) {
        const _TableList& e = entries[i];
        // Widening to size_t first keeps offset plus length from wrapping at 32 bits. An entry
        // that runs past the end keeps its stored checksum.
        if (size_t{e.offset} + e.length > font.size()) {
            continue;
        }
        // The sum is taken over a copy, so the font's own checkSumAdjustment stays as it is; the
        // sum of the whole font is not brought up to date here.
        Bytes table(font.begin() + e.offset, font.begin() + e.offset + e.length);
        if (tagOf(e) == "head" && table.size() >= 12) {
            std::fill(table.begin() + 8, table.begin() + 12, 0);
        }
        // The checksum follows the 4-byte tag in a directory entry, hence the + 4.
        set32(font, kSfntHeaderSize + kTableDirectoryEntrySize * i + 4,
              checksum(table.data(), table.size()));
    }
}

std::string tagOf(const _TableList& entry) {
    return std::string(entry.tag, 4);
}

Bytes withoutSerials(Bytes name) {
    const SfntNameRecords names(name.data(), name.size());
    for (const SfntNameRecord& r : names) {
        if (r.nameID == 13 && names.stringInside(r)) {
            // The view reads the same buffer that is zeroed here; the size does not change, so its
            // pointer holds. Another record that shares these string bytes loses them as well.
            std::fill_n(name.begin() + static_cast<long>(r.stringStart), r.length, 0);
        }
    }
    return name;
}

Bytes tableBytes(const Bytes& font, const std::string& tag) {
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!findTable(font, tag, offset, length)) {
        // A missing table and an empty one look the same to the caller.
        return {};
    }
    return Bytes(font.begin() + offset, font.begin() + offset + length);
}

Bytes makeHead(uint32_t fontRevision) {
    Bytes head;
    put32(head, 0x00010000);
    put32(head, fontRevision);
    put32(head, 0);  // checkSumAdjustment
    put32(head, 0x5F0F3CF5);
    put16(head, 0x0003);
    put16(head, 1000);
    head.resize(54, 0);
    return head;
}

Bytes utf16(const std::string& ascii) {
    Bytes out;
    for (char c : ascii) {
        // The cast to uint8_t keeps a char above 0x7F from being sign-extended into the high byte.
        put16(out, static_cast<uint8_t>(c));
    }
    return out;
}

Bytes makeName(const std::vector<NameEntry>& entries) {
    Bytes name;
    put16(name, 0);
    put16(name, static_cast<uint16_t>(entries.size()));
    // Strings start after the 6-byte header and the 12-byte records: at 30 for two entries. Each
    // record's own offset counts from there, so a second string after one of 20 bytes has offset
    // 20.
    put16(name, static_cast<uint16_t>(6 + 12 * entries.size()));
    Bytes storage;
    for (const NameEntry& e : entries) {
        put16(name, e.platformID);
        put16(name, e.encodingID);
        put16(name, e.languageID);
        put16(name, e.nameID);
        put16(name, static_cast<uint16_t>(e.string.size()));
        put16(name, static_cast<uint16_t>(storage.size()));
        storage.insert(storage.end(), e.string.begin(), e.string.end());
    }
    name.insert(name.end(), storage.begin(), storage.end());
    return name;
}

Bytes makeSabun(const std::vector<Record>& records, uint32_t fontLength,
                const std::string& fontName, uint32_t fontVersion) {
    Bytes file = text("SBDF");
    Bytes nameField = text(fontName);
    // The name field is 32 bytes wide: shorter names are padded with zeros, longer ones cut.
    nameField.resize(32, 0);
    file.insert(file.end(), nameField.begin(), nameField.end());
    put32(file, fontVersion);
    put32(file, fontLength);
    // The count is one byte, so a file holds at most 255 records. With the eight bytes below, the
    // header comes to 4 + 32 + 4 + 4 + 1 + 8 = 53 bytes.
    file.push_back(static_cast<uint8_t>(records.size()));
    for (int i = 0; i < 8; ++i) {
        file.push_back(static_cast<uint8_t>(0x10 + i));
    }
    const size_t recordsAt = file.size();
    // Space for the 18-byte records is kept free first, because a record stores its block's
    // position, known only once the earlier blocks are written. With two records the first block
    // starts at 53 + 36 = 89.
    file.resize(recordsAt + 18 * records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        // 0 marks a record without a block; no real block can start there, as the header does.
        uint32_t block = 0;
        if (r.changed) {
            block = static_cast<uint32_t>(file.size());
            put32(file, static_cast<uint32_t>(r.copies.size()));
            for (const Copy& c : r.copies) {
                put32(file, c.src_offset);
                put32(file, c.src_length);
                put32(file, c.dst_offset);
            }
            put32(file, static_cast<uint32_t>(r.inserts.size()));
            for (const Insert& ins : r.inserts) {
                put32(file, ins.offset);
                put32(file, static_cast<uint32_t>(ins.data.size()));
                file.insert(file.end(), ins.data.begin(), ins.data.end());
            }
        }
        const size_t at = recordsAt + 18 * i;
        Bytes tag = text(r.tag);
        tag.resize(4, ' ');
        std::copy(tag.begin(), tag.end(), file.begin() + static_cast<long>(at));
        file[at + 4] = r.tablePos;
        file[at + 5] = r.dataPos;
        set32(file, at + 6, block);
        set32(file, at + 10, r.up_datalength);
        set32(file, at + 14, r.up_dataOffset);
    }
    return file;
}

std::vector<Record> recordsFor(const Bytes& oldFont, const Bytes& newFont,
                               ChangedTableMaker makeChanged) {
    std::vector<Record> records;
    const std::vector<_TableList> entries = directory(newFont);
    for (size_t i = 0; i < entries.size(); ++i) {
        Record r;
        r.tag = tagOf(entries[i]);
        r.tablePos = static_cast<uint8_t>(i);
        r.dataPos = static_cast<uint8_t>(i);
        r.up_dataOffset = entries[i].offset;
        r.up_datalength = entries[i].length;
        const Bytes now = tableBytes(newFont, r.tag);
        const Bytes before = tableBytes(oldFont, r.tag);
        // A table the old font lacks reads as empty, so a new one with data counts as changed.
        // Tables found only in the old font get no record.
        if (before != now) {
            r.changed = true;
            makeChanged(before, now, r);
        }
        records.push_back(r);
    }
    return records;
}

std::vector<Record> recordsFor(const Bytes& oldFont, const Bytes& newFont) {
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // ChangedTableMaker.
    return recordsFor(oldFont, newFont, [](const Bytes&, const Bytes& now, Record& r) {
        r.inserts.push_back({0, now});
    });
}

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself, so a dangling symlink counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace testbytes
