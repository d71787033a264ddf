#include "tools/sabun/SfntFont.h"

#include <cstring>

#include "base/ByteOrder.h"
#include "engine/OpenTypeTypes.h"

bool SfntFont::parse(const uint8_t* bytes, size_t length, std::string& error) {
    m_pBytes = bytes;
    m_length = length;
    m_Tables.clear();
    m_NameRecords.clear();
    m_bHead = false;
    m_fontRevision = 0;

    uint16_t numTables = 0;
    if (length < kSfntHeaderSize || !be::read16(bytes, length, 4, numTables)) {
        error = "shorter than an sfnt header";
        return false;
    }
    size_t directoryEnd = 0;
    if (!be::mul(kTableDirectoryEntrySize, numTables, directoryEnd) ||
        !be::add(directoryEnd, kSfntHeaderSize, directoryEnd) || directoryEnd > length) {
        error = "the table directory runs past the end of the file";
        return false;
    }
    m_Tables.reserve(numTables);
    for (size_t i = 0; i < numTables; ++i) {
        const uint8_t* entry = bytes + kSfntHeaderSize + kTableDirectoryEntrySize * i;
        Table table;
        std::memcpy(table.tag, entry, 4);
        table.checksum = be::load32(entry + 4);
        table.offset = be::load32(entry + 8);
        table.length = be::load32(entry + 12);
        if (!be::fits(length, table.offset, table.length)) {
            error = "table '" + tagText(table.tag) + "' runs past the end of the file";
            return false;
        }
        m_Tables.push_back(table);
    }

    if (const Table* head = findTable("head"); head != nullptr) {
        if (head->length < 8) {
            error = "the head table is too short";
            return false;
        }
        m_bHead = true;
        m_fontRevision = be::load32(tableData(*head) + 4);
    }
    if (const Table* name = findTable("name"); name != nullptr) {
        return parseName(*name, error);
    }
    return true;
}

bool SfntFont::parseName(const Table& table, std::string& error) {
    const uint8_t* t = tableData(table);
    const size_t tl = table.length;
    uint16_t count = 0;
    uint16_t stringOffset = 0;
    if (!be::read16(t, tl, 2, count) || !be::read16(t, tl, 4, stringOffset)) {
        error = "the name table is too short";
        return false;
    }
    if (!be::fits(tl, 6, static_cast<size_t>(count) * 12)) {
        error = "the name records run past the end of the name table";
        return false;
    }
    m_NameRecords.reserve(count);
    for (size_t j = 0; j < count; ++j) {
        const uint8_t* r = t + 6 + 12 * j;
        NameRecord record;
        record.platformID = be::load16(r);
        record.encodingID = be::load16(r + 2);
        record.languageID = be::load16(r + 4);
        record.nameID = be::load16(r + 6);
        record.length = be::load16(r + 8);
        record.offset = be::load16(r + 10);
        const size_t start = static_cast<size_t>(stringOffset) + record.offset;
        record.bStringInTable = be::fits(tl, start, record.length);
        record.stringStart = table.offset + start;
        m_NameRecords.push_back(record);
    }
    return true;
}

bool SfntFont::isCff() const {
    return m_length >= 4 && std::memcmp(m_pBytes, "OTTO", 4) == 0;
}

const SfntFont::Table* SfntFont::findTable(const char* tag) const {
    for (const Table& table : m_Tables) {
        if (std::memcmp(table.tag, tag, 4) == 0) {
            return &table;
        }
    }
    return nullptr;
}

int32_t SfntFont::tableIndex(const char* tag) const {
    for (size_t i = 0; i < m_Tables.size(); ++i) {
        if (std::memcmp(m_Tables[i].tag, tag, 4) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool SfntFont::nameString(uint16_t platformID, uint16_t encodingID, uint16_t languageID,
                          uint16_t nameID, std::string& out) const {
    for (const NameRecord& r : m_NameRecords) {
        if (r.platformID == platformID && r.encodingID == encodingID &&
            r.languageID == languageID && r.nameID == nameID) {
            // The first matching record decides, as in the engine and the
            // identity check.
            if (!r.bStringInTable) {
                return false;
            }
            out.assign(reinterpret_cast<const char*>(m_pBytes + r.stringStart), r.length);
            return true;
        }
    }
    return false;
}

std::string SfntFont::tagText(const char* tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            static const char* hex = "0123456789ABCDEF";
            text += "\\x";
            text += hex[c >> 4];
            text += hex[c & 15];
        }
    }
    return text;
}
