#include "tools/sabun/SfntFont.h"

#include <cstddef>
#include <cstring>

#include "base/HexText.h"
#include "engine/MacintoshNameRecord.h"
#include "engine/OpenTypeTypes.h"
#include "engine/SfntView.h"

bool SfntFont::parse(const uint8_t* bytes, size_t length, std::string& error) {
    m_pBytes = bytes;
    m_length = length;
    m_Tables.clear();
    m_NameRecords.clear();
    m_bHead = false;
    m_fontRevision = 0;

    const SfntView view(bytes, length);
    if (bytes == nullptr || length < kSfntHeaderSize) {
        error = "shorter than an sfnt header";
        return false;
    }
    if (!view.hasDirectory()) {
        error = "the table directory runs past the end of the file";
        return false;
    }
    m_Tables.reserve(view.numTables());
    for (size_t i = 0; i < view.numTables(); ++i) {
        SfntView::Entry entry;
        view.entry(i, entry);
        if (!view.tableInside(entry.table)) {
            error = "table '" + tagText(entry.table.tag) + "' runs past the end of the file";
            return false;
        }
        m_Tables.push_back(entry.table);
    }

    if (const Table* head = findTable("head"); head != nullptr) {
        if (head->length < offsetof(_HeadTableBytes, checkSumAdjustment) + 4) {
            error = "the head table is too short";
            return false;
        }
        m_bHead = true;
        SfntView::readFontRevision(tableData(*head), head->length, m_fontRevision);
    }
    if (const Table* name = findTable("name"); name != nullptr) {
        return parseName(*name, error);
    }
    return true;
}

bool SfntFont::parseName(const Table& table, std::string& error) {
    const SfntNameRecords names(tableData(table), table.length);
    if (!names.hasHeader()) {
        error = "the name table is too short";
        return false;
    }
    if (!names.allInside()) {
        error = "the name records run past the end of the name table";
        return false;
    }
    m_NameRecords.reserve(names.count());
    for (const SfntNameRecord& r : names) {
        // A string outside the table does not fail the parse, but fileStart is then not to be
        // read. For a table at 1000 and a stringStart of 60, fileStart is 1060.
        m_NameRecords.push_back(
            NameRecord{r, names.stringInside(r), table.offset + r.stringStart});
    }
    return true;
}

bool SfntFont::isCff() const {
    return SfntView(m_pBytes, m_length).isCff();
}

const SfntFont::Table* SfntFont::findTable(const char* tag) const {
    const int32_t index = tableIndex(tag);
    return index < 0 ? nullptr : &m_Tables[static_cast<size_t>(index)];
}

int32_t SfntFont::tableIndex(const char* tag) const {
    // parse() decoded one table per directory entry, in directory order.
    SfntView::Entry entry;
    // The size test matters after a parse that stopped early: with two tables decoded, a tag found
    // at entry 2 gives -1.
    if (!SfntView(m_pBytes, m_length).findEntry(tag, entry) || entry.index >= m_Tables.size()) {
        return -1;
    }
    return static_cast<int32_t>(entry.index);
}

bool SfntFont::macintoshName(uint16_t nameID, std::string& out) const {
    for (const NameRecord& r : m_NameRecords) {
        if (MacintoshNameRecord::isRomanEnglish(r, nameID)) {
            // The first matching record decides, as in the engine and the
            // identity check.
            if (!r.bStringInTable) {
                return false;
            }
            out.assign(reinterpret_cast<const char*>(m_pBytes + r.fileStart), r.length);
            return true;
        }
    }
    return false;
}

std::string SfntFont::printableText(const char* bytes, size_t length, const char* escaped) {
    return HexText::printable(std::string_view(bytes, length), escaped);
}

std::string SfntFont::tagText(const char* tag) {
    return printableText(tag, 4);
}
