#include "tools/sabun/SabunWriter.h"

#include <climits>
#include <cstring>
#include <new>

#include "base/ByteOrder.h"
#include "engine/MacintoshNameRecord.h"
#include "platform/Platform.h"
#include "tools/sabun/SfntFont.h"

namespace {

uint64_t blockSize(const SabunRecord& record) {
    uint64_t size =
        2 * kSabunCountSize + kSabunCopySize * static_cast<uint64_t>(record.copies.size());
    for (const SabunInsert& insert : record.inserts) {
        size += kSabunInsertHeadSize + insert.data.size();
    }
    return size;
}

// The pointer is taken after the resize, since growing may move the buffer.
void append32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    be::store32(out.data() + at, v);
}

// One record of `size` bytes at the end of `out`, for its fields to be
// stored at their declared offsets.
uint8_t* appendRecord(std::vector<uint8_t>& out, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    return out.data() + at;
}

// Every table of `font` once, and each also in `other`.
bool tablesOnceAndIn(const SfntFont& font, const std::string& name, const SfntFont& other,
                     const std::string& otherName, std::string& error) {
    const auto& tables = font.tables();
    for (size_t i = 0; i < tables.size(); ++i) {
        const std::string tag = SfntFont::tagText(tables[i].tag);
        // tableIndex gives the first table with the tag, so a repeat shows up as a different
        // index: in a directory of glyf, head, head, the entry at i = 2 gets 1 back and is
        // refused.
        if (font.tableIndex(tables[i].tag) != static_cast<int32_t>(i)) {
            error = name + " holds table '" + tag + "' twice";
            return false;
        }
        if (other.findTable(tables[i].tag) == nullptr) {
            error = "table '" + tag + "' is in " + name + " but not in " + otherName;
            return false;
        }
    }
    return true;
}

}  // namespace

// A record without a block costs just its fixed-size entry. The sum is 64-bit so that serialize
// can test the limit before it narrows any size or offset.
uint64_t SabunWriter::serializedSize(const SabunDocument& document) {
    uint64_t size = kSabunHeaderSize + kSabunTagRecordSize * document.records.size();
    for (const SabunRecord& record : document.records) {
        if (record.bBlock) {
            size += blockSize(record);
        }
    }
    return size;
}

bool SabunWriter::serialize(const SabunDocument& document, std::vector<uint8_t>& out,
                            std::string& error) {
    if (document.records.size() > 255) {
        error = "more than 255 tables";
        return false;
    }
    // The loader keeps the file length in a signed 32-bit field.
    const uint64_t total = serializedSize(document);
    if (total > static_cast<uint64_t>(INT32_MAX)) {
        error = "the sabun file would be larger than 2 GiB";
        return false;
    }
    for (const SabunRecord& record : document.records) {
        for (const SabunInsert& insert : record.inserts) {
            if (insert.data.size() > UINT32_MAX) {
                error = "an insert is longer than 4 GiB";
                return false;
            }
        }
    }

    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    bytes.resize(kSabunHeaderSize + kSabunTagRecordSize * document.records.size(), 0);
    const _UPDATE_HEADER& h = document.header;
    std::memcpy(bytes.data() + sabunfile::kMagic, kSabunMagic, 4);
    std::memcpy(bytes.data() + sabunfile::kFontName, h.font_name, 32);
    be::store32(bytes.data() + sabunfile::kFontVersion, h.font_version);
    be::store32(bytes.data() + sabunfile::kFontLength, h.font_length);
    bytes[sabunfile::kTagNum] = static_cast<uint8_t>(document.records.size());
    std::memcpy(bytes.data() + sabunfile::kCreateTime, h.createtime, 8);

    for (size_t i = 0; i < document.records.size(); ++i) {
        const SabunRecord& record = document.records[i];
        uint32_t sabunOffset = 0;
        if (record.bBlock) {
            // Blocks follow the records in record order, so every offset is
            // past the records and never 0.
            sabunOffset = static_cast<uint32_t>(bytes.size());
            append32(bytes, static_cast<uint32_t>(record.copies.size()));
            for (const _oldFontStruct& copy : record.copies) {
                uint8_t* at = appendRecord(bytes, kSabunCopySize);
                be::store32(at + sabunfile::kCopySrcOffset, copy.src_offset);
                be::store32(at + sabunfile::kCopySrcLength, copy.src_length);
                be::store32(at + sabunfile::kCopyDstOffset, copy.dst_offset);
            }
            append32(bytes, static_cast<uint32_t>(record.inserts.size()));
            for (const SabunInsert& insert : record.inserts) {
                uint8_t* at = appendRecord(bytes, kSabunInsertHeadSize);
                be::store32(at + sabunfile::kInsertOffset, insert.offset);
                be::store32(at + sabunfile::kInsertLength, static_cast<uint32_t>(insert.data.size()));
                bytes.insert(bytes.end(), insert.data.begin(), insert.data.end());
            }
        }
        uint8_t* rec = bytes.data() + kSabunHeaderSize + kSabunTagRecordSize * i;
        std::memcpy(rec + sabunfile::kRecName, record.table.name, 4);
        rec[sabunfile::kRecTablePos] = record.table.tablePos;
        rec[sabunfile::kRecDataPos] = record.table.dataPos;
        be::store32(rec + sabunfile::kRecSabunOffset, sabunOffset);
        be::store32(rec + sabunfile::kRecLength, record.table.up_datalength);
        be::store32(rec + sabunfile::kRecOffset, record.table.up_dataOffset);
    }
    out.swap(bytes);
    return true;
}

bool SabunWriter::prepareDocument(const SfntFont& oldFont, const SfntFont& newFont,
                                  uint64_t createTime, SabunDocument& document,
                                  std::string& error) {
    const auto& newTables = newFont.tables();
    // tagNum, tablePos and dataPos are single bytes; with 255 tables the highest index is 254.
    if (newTables.size() > 255) {
        error = "NEW has more than 255 tables";
        return false;
    }
    // The engine finds an installed table by its tag, and the new font keeps
    // the installed font's directory size: the sets must be the same.
    if (!tablesOnceAndIn(newFont, "NEW", oldFont, "OLD", error) ||
        !tablesOnceAndIn(oldFont, "OLD", newFont, "NEW", error)) {
        return false;
    }
    if (!oldFont.hasHead()) {
        error = "OLD has no head table";
        return false;
    }
    std::string fullName;
    if (!oldFont.macintoshName(MacintoshNameRecord::kNameIdFullName, fullName)) {
        error = "OLD has no Macintosh (1,0,0) full name (name ID 4)";
        return false;
    }
    // A name of exactly 32 bytes is accepted and fills the field with no terminator, so a reader
    // must stop at the field's size.
    if (fullName.size() > sizeof(_UPDATE_HEADER::font_name)) {
        error = "OLD's full name is longer than 32 bytes";
        return false;
    }
    if (newFont.length() > UINT32_MAX) {
        error = "NEW is larger than 4 GiB";
        return false;
    }

    // Filled apart from `document`, which is replaced only when every check has passed.
    SabunDocument doc;
    std::memcpy(doc.header.font_header, kSabunMagic, 4);
    std::memcpy(doc.header.font_name, fullName.data(), fullName.size());
    doc.header.font_version = oldFont.fontRevision();
    doc.header.font_length = static_cast<uint32_t>(newFont.length());
    doc.header.tagNum = static_cast<uint8_t>(newTables.size());
    encodeCreateTime(createTime, doc.header.createtime);
    doc.records.resize(newTables.size());
    for (size_t i = 0; i < newTables.size(); ++i) {
        _UPDATE_TAG_TABLE& t = doc.records[i].table;
        std::memcpy(t.name, newTables[i].tag, 4);
        t.tablePos = static_cast<uint8_t>(i);
        t.dataPos = static_cast<uint8_t>(i);
        t.up_datalength = newTables[i].length;
        t.up_dataOffset = newTables[i].offset;
    }
    document = std::move(doc);
    return true;
}

SabunWriter::TablePair SabunWriter::tablePair(const SfntFont& oldFont, const SfntFont& newFont,
                                              const SabunRecord& record) {
    // Both lookups are dereferenced without a test: the record must come from prepareDocument with
    // these same two fonts, which proved that its tag is in each of them.
    const SfntFont::Table& oldTable = *oldFont.findTable(record.table.name);
    const SfntFont::Table& newTable = *newFont.findTable(record.table.name);
    TablePair pair{oldFont.tableData(oldTable), oldTable.length, newFont.tableData(newTable),
                   newTable.length, false};
    // The lengths are compared first, so memcmp never reads past the shorter table.
    pair.bSame = pair.oldLength == pair.newLength &&
                 std::memcmp(pair.oldData, pair.newData, pair.newLength) == 0;
    return pair;
}

// Expects a record that has no instructions yet, since the insert is added to those already there.
// The insert's offset stays 0, the start of the table. An empty NEW table still gets a block,
// holding one insert of no bytes. bBlock is set last, so a failed allocation leaves the record
// marked as having no block.
bool SabunWriter::carryWhole(SabunRecord& record, const TablePair& tables) {
    SabunInsert insert;
    try {
        insert.data.assign(tables.newData, tables.newData + tables.newLength);
        record.inserts.push_back(std::move(insert));
    } catch (const std::bad_alloc&) {
        return false;
    }
    record.bBlock = true;
    return true;
}

bool SabunWriter::makeWholeTables(const std::vector<uint8_t>& oldFont,
                                  const std::vector<uint8_t>& newFont, std::vector<uint8_t>& out,
                                  std::string& error) {
    return makeWholeTables(oldFont, newFont, currentTime(), out, error);
}

// Takes the time from the caller, so nothing here reads the clock. If OLD and NEW differ in just
// one of ten tables, the result has ten records and one block, and that block holds the whole NEW
// table. The parsed fonts and each TablePair point into `oldFont` and `newFont`, which must stay
// unchanged until the return.
bool SabunWriter::makeWholeTables(const std::vector<uint8_t>& oldFont,
                                  const std::vector<uint8_t>& newFont, uint64_t createTime,
                                  std::vector<uint8_t>& out, std::string& error) {
    SfntFont oldSfnt;
    SfntFont newSfnt;
    if (!parsePair(oldFont, newFont, oldSfnt, newSfnt, error)) {
        return false;
    }
    SabunDocument document;
    if (!prepareDocument(oldSfnt, newSfnt, createTime, document, error)) {
        return false;
    }
    for (SabunRecord& record : document.records) {
        const TablePair tables = tablePair(oldSfnt, newSfnt, record);
        // carryWhole runs only for a changed table, and the one way it fails is lack of memory.
        if (!tables.bSame && !carryWhole(record, tables)) {
            error = "out of memory";
            return false;
        }
    }
    return serialize(document, out, error);
}

// The fonts keep pointers into the two vectors, which must outlive them and not be resized. OLD is
// parsed first, so when both are malformed the reason names OLD.
bool SabunWriter::parsePair(const std::vector<uint8_t>& oldBytes,
                            const std::vector<uint8_t>& newBytes, SfntFont& oldFont,
                            SfntFont& newFont, std::string& error) {
    if (!oldFont.parse(oldBytes.data(), oldBytes.size(), error)) {
        error = "OLD: " + error;
        return false;
    }
    if (!newFont.parse(newBytes.data(), newBytes.size(), error)) {
        error = "NEW: " + error;
        return false;
    }
    return true;
}

std::string SabunWriter::cannot(FailureText::Access access, const std::string& path,
                                const Status& failed) {
    return FailureText(FailureText::Language::English).cannot(access, path, failed.cause());
}

bool SabunWriter::readWholeFile(const std::string& path, std::vector<uint8_t>& bytes,
                               std::string& error) {
    if (Status read = Platform::instance().readFile(path, bytes); !read) {
        error = cannot(FailureText::Access::Read, path, read);
        return false;
    }
    return true;
}

bool SabunWriter::makeWholeTablesFromFiles(const std::string& oldPath, const std::string& newPath,
                                           std::vector<uint8_t>& out, std::string& error) {
    std::vector<uint8_t> oldFont;
    std::vector<uint8_t> newFont;
    if (!readWholeFile(oldPath, oldFont, error) || !readWholeFile(newPath, newFont, error)) {
        return false;
    }
    return makeWholeTables(oldFont, newFont, out, error);
}

bool SabunWriter::writeWholeTables(const std::string& oldPath, const std::string& newPath,
                                   const std::string& outPath, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!makeWholeTablesFromFiles(oldPath, newPath, bytes, error)) {
        return false;
    }
    if (Status written = Platform::instance().writeNewFile(outPath, bytes.data(), bytes.size(),
                                                           kNewFilePermissions);
        !written) {
        error = cannot(FailureText::Access::Write, outPath, written);
        return false;
    }
    return true;
}

// Fills from the last byte back, taking the lowest 8 bits each time. For 258 (0x0102), out[7] gets
// 2, out[6] gets 1 and the other six get 0.
void SabunWriter::encodeCreateTime(uint64_t seconds, uint8_t out[8]) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(seconds);
        seconds >>= 8;
    }
}

// The inverse of encodeCreateTime: six zero bytes followed by 1 and 2 give (1 << 8) | 2 = 258.
uint64_t SabunWriter::decodeCreateTime(const uint8_t in[8]) {
    uint64_t seconds = 0;
    for (int i = 0; i < 8; ++i) {
        seconds = (seconds << 8) | in[i];
    }
    return seconds;
}

uint64_t SabunWriter::currentTime() {
    const int64_t seconds = Platform::instance().currentTime();
    // A clock set before 1970 counts as 0; cast directly, -1 would become the largest 64-bit
    // value.
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}
