#include "engine/FontImageCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/OpenTypeTypes.h"
#include "engine/SfntView.h"
#include "engine/TableLayout.h"

namespace {

using Reason = FontImageCheck::Reason;

constexpr size_t kHeadMagicOffset = offsetof(_HeadTableBytes, magicNumber);
constexpr uint32_t kHeadMagicNumber = 0x5F0F3CF5;
constexpr size_t kMaxpNumGlyphsOffset = 4;
constexpr size_t kCffHeaderSize = 4;
constexpr uint8_t kCffMajorVersion = 1;
constexpr size_t kCmapHeaderSize = 4;
constexpr size_t kCmapEncodingRecordSize = 8;
constexpr int kCharStringsOperator = 17;
constexpr int kEscapeOperator = 12;

// A table of the font: `length` bytes, contiguous or in runs (a new font
// before it is written lies in the installed font, the sabun file and a few
// buffers). at() gives a window of the table's bytes; a window across runs
// is gathered into the view's own buffer and stays valid until the next
// call. Every caller has checked that the window lies inside the table.
class TableView {
public:
    // Leaves m_pRuns null, which is how at() knows that the table is contiguous.
    TableView(const uint8_t* data, size_t length) : m_single{data, length}, length(length) {}
    TableView(const std::vector<Platform::ByteRun>& runs, size_t length)
        : m_pRuns(&runs), length(length) {
        // m_starts[k] is the table offset of run k's first byte: runs of 100, 50 and 30 bytes give
        // 0, 100 and 150. The view keeps a pointer to `runs`, so they must outlive it, and they
        // must add up to `length`, the only bound callers test against.
        size_t start = 0;
        m_starts.reserve(runs.size());
        for (const Platform::ByteRun& run : runs) {
            m_starts.push_back(start);
            start += run.length;
        }
    }

    const uint8_t* at(size_t offset, size_t n) const {
        if (m_pRuns == nullptr) {
            return m_single.data + offset;
        }
        const std::vector<Platform::ByteRun>& runs = *m_pRuns;
        // Finds the first run that starts after `offset`; the one before it holds the byte. With
        // starts 0, 100 and 150, offset 120 gives k = 2, then run 1 with inRun = 20. Where an
        // empty run shares its start with the next one, the later run is taken.
        size_t k = static_cast<size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), offset) -
                                       m_starts.begin());
        // k is 0 only when there are no runs, as the first start is 0. For n == 0 the pointer
        // returned must not be read.
        if (k == 0 || n == 0) {
            return k == 0 ? nullptr : runs[k - 1].data;
        }
        --k;
        const size_t inRun = offset - m_starts[k];
        // The common case needs no copy: the window lies wholly in this run.
        if (runs[k].length - inRun >= n) {
            return runs[k].data + inRun;
        }
        m_scratch.resize(n);
        size_t done = 0;
        // Applies to the first run only; later runs are taken from their beginning. A window of 40
        // bytes at offset 120 takes 30 bytes from run 1 and 10 from run 2.
        size_t skip = inRun;
        for (; done < n && k < runs.size(); ++k) {
            const size_t take = std::min(runs[k].length - skip, n - done);
            std::memcpy(m_scratch.data() + done, runs[k].data + skip, take);
            done += take;
            skip = 0;
        }
        return m_scratch.data();
    }

private:
    Platform::ByteRun m_single{nullptr, 0};
    const std::vector<Platform::ByteRun>* m_pRuns = nullptr;
    std::vector<size_t> m_starts;
    // Mutable because at() is const yet refills it; one view therefore cannot serve two threads at
    // once.
    mutable std::vector<uint8_t> m_scratch;

public:
    const size_t length;
};

// Where each directory entry's bytes are: in the image itself, or in runs.
struct FontTables {
    // Both members are borrowed: the view and the runs must outlive this struct.
    const SfntView& directory;
    const std::vector<std::vector<Platform::ByteRun>>* runs;  // by entry; null: in the image
};

// Called once checkDirectory has found every table inside the image.
std::optional<TableView> findTable(const FontTables& font, const char* tag) {
    SfntView::Entry entry;
    // Either failure becomes nullopt, which the checks report as a missing table, or for cmap
    // accept.
    if (!font.directory.findEntry(tag, entry) || !font.directory.tableInside(entry.table)) {
        return std::nullopt;
    }
    if (font.runs == nullptr) {
        return TableView(font.directory.data() + entry.table.offset, entry.table.length);
    }
    // Runs are matched by the entry's place in the directory, not by tag; an entry with no list of
    // runs counts as missing.
    if (entry.index >= font.runs->size()) {
        return std::nullopt;
    }
    return TableView((*font.runs)[entry.index], entry.table.length);
}

// --- Table directory ---------------------------------------------------------

// The directory's tables by the one layout rule the assembly also plans
// the new font by.
Reason checkDirectory(const SfntView& image) {
    // Must come before the loop, which reads the entries that numTables promises.
    if (!image.hasDirectory()) {
        return Reason::kDirectoryOutside;
    }
    const size_t count = image.numTables();
    std::vector<TableLayout::Range> ranges;
    ranges.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        SfntView::Entry entry;
        image.entry(i, entry);
        ranges.push_back(TableLayout::Range{entry.table.offset, entry.table.length});
    }
    switch (TableLayout::check(ranges, count, image.length(), false)) {
        case TableLayout::Fault::kNone:
            return Reason::kSound;
        case TableLayout::Fault::kTableOutside:
            return Reason::kTableOutside;
        case TableLayout::Fault::kTableMisaligned:
            return Reason::kTableMisaligned;
        case TableLayout::Fault::kTableOverlapsDirectory:
            return Reason::kTableOverlapsDirectory;
        case TableLayout::Fault::kTableOverlap:
            return Reason::kTableOverlap;
        // These two faults have no Reason of their own and end as kDirectoryOutside below.
        case TableLayout::Fault::kFontLength:
        case TableLayout::Fault::kNoMemory:
            break;
    }
    return Reason::kDirectoryOutside;
}

// --- head and maxp -----------------------------------------------------------

Reason checkHead(const FontTables& image) {
    const std::optional<TableView> head = findTable(image, "head");
    if (!head) {
        return Reason::kHeadMissing;
    }
    // Comes before the magic number is read, so that bytes 12 to 15 are known to exist.
    if (head->length < kHeadTableSize) {
        return Reason::kHeadTooShort;
    }
    if (be::load32(head->at(kHeadMagicOffset, 4)) != kHeadMagicNumber) {
        return Reason::kHeadMagic;
    }
    return Reason::kSound;
}

// `numGlyphs` is set only when the result is kSound.
Reason readNumGlyphs(const FontTables& image, uint16_t& numGlyphs) {
    const std::optional<TableView> maxp = findTable(image, "maxp");
    if (!maxp) {
        return Reason::kMaxpMissing;
    }
    // The table needs at least 4 + 2 = 6 bytes; nothing behind numGlyphs is looked at.
    if (!be::fits(maxp->length, kMaxpNumGlyphsOffset, 2)) {
        return Reason::kMaxpTooShort;
    }
    numGlyphs = be::load16(maxp->at(kMaxpNumGlyphsOffset, 2));
    return Reason::kSound;
}

// --- CFF -------------------------------------------------------------------------

// An INDEX of the CFF table: `count` elements whose offsets (offSize bytes
// each, 1-based) follow the 3-byte head; the data run to `end`.
struct CffIndex {
    // For an empty INDEX only `count` and `end` are filled in. Example: count 2 and offSize 1 at
    // position 10 put the offsets at 13 to 15 and the data at 16, so dataBase is 15; offsets 1, 4,
    // 6 then give elements 16 to 19 and 19 to 21, and `end` is 21.
    uint16_t count = 0;
    uint8_t offSize = 0;
    size_t offsetsAt = 0;
    size_t dataBase = 0;  // element data start minus 1: offsets count from 1
    size_t end = 0;
};

// Big-endian: the bytes 01 02 give 258. Four bytes are the most that fit the result, which
// readIndex ensures.
uint32_t loadOffset(const uint8_t* p, uint8_t offSize) {
    uint32_t value = 0;
    for (uint8_t k = 0; k < offSize; ++k) {
        value = (value << 8) | p[k];
    }
    return value;
}

// Well formed: the head and every offset inside the table, offSize 1 to 4,
// the first offset 1, the offsets never decreasing, the data inside the table.
bool readIndex(const TableView& cff, size_t at, CffIndex& index) {
    if (!be::fits(cff.length, at, 2)) {
        return false;
    }
    const uint16_t count = be::load16(cff.at(at, 2));
    // Stored before the rest is verified; `index` may be used only after true.
    index.count = count;
    // An empty INDEX is just its two count bytes, with no offSize or offsets, so whatever follows
    // starts at at + 2.
    if (count == 0) {
        index.end = at + 2;
        return true;
    }
    if (!be::fits(cff.length, at + 2, 1)) {
        return false;
    }
    const uint8_t offSize = *cff.at(at + 2, 1);
    if (offSize < 1 || offSize > 4) {
        return false;
    }
    const size_t offsetsAt = at + 3;
    // There is one offset more than elements, the last marking the end of the data. Widening
    // before the + 1 keeps 65535 elements exact: 65536 * 4 = 262144 bytes at most.
    const size_t offsetBytes = (size_t{count} + 1) * offSize;
    if (!be::fits(cff.length, offsetsAt, offsetBytes)) {
        return false;
    }
    uint32_t previous = 0;
    // One window for the whole array; the pointer holds through the loop because nothing there
    // calls at() again.
    const uint8_t* offsets = cff.at(offsetsAt, offsetBytes);
    for (size_t i = 0; i <= count; ++i) {
        const uint32_t offset = loadOffset(offsets + offSize * i, offSize);
        // Equal neighbours are allowed and mean an empty element.
        if ((i == 0 && offset != 1) || offset < previous) {
            return false;
        }
        previous = offset;
    }
    // offsetsAt + offsetBytes <= length, and offset >= 1, so no wrap.
    const size_t dataBase = offsetsAt + offsetBytes - 1;
    size_t end = 0;
    // `previous` is now the last offset, so this is the first byte after the data. It may equal
    // the table's length, when the INDEX closes the table.
    if (!be::add(dataBase, previous, end) || end > cff.length) {
        return false;
    }
    index.offSize = offSize;
    index.offsetsAt = offsetsAt;
    index.dataBase = dataBase;
    index.end = end;
    return true;
}

// Start and end of element `i` of an index that readIndex accepted.
void elementRange(const TableView& cff, const CffIndex& index, size_t i, size_t& start,
                  size_t& end) {
    // Reads offset `i` and its successor in one window, so `i` must be below count; in the example
    // at CffIndex, element 0 reads 1 and 4 and runs from 16 to 19.
    const uint8_t* p = cff.at(index.offsetsAt + size_t{index.offSize} * i, 2 * size_t{index.offSize});
    start = index.dataBase + loadOffset(p, index.offSize);
    end = index.dataBase + loadOffset(p + index.offSize, index.offSize);
}

// Parses a DICT that runs from `start` to `end` of the table: every operand
// and operator complete, no reserved byte, no operands left without an
// operator. `charStrings` receives the operand of the last CharStrings
// operator; it stays empty when there is none or its operand is not one
// non-negative integer.
bool parseTopDict(const TableView& cff, size_t start, size_t dictEnd,
                  std::optional<uint32_t>& charStrings) {
    // Indices from the DICT's first byte.
    const size_t end = dictEnd - start;
    // A single window over the whole DICT; no other at() call is made here, so `d` stays valid to
    // the end. An empty DICT parses well but leaves `charStrings` empty.
    const uint8_t* d = cff.at(start, end);
    size_t p = 0;
    size_t operands = 0;
    bool lastIsInteger = false;
    int64_t lastValue = 0;
    while (p < end) {
        const uint8_t b0 = d[p];
        // Operators follow their operands, so the values gathered so far belong to this one.
        if (b0 <= 21) {
            int op = b0;
            ++p;
            if (b0 == kEscapeOperator) {
                if (p >= end) {
                    return false;
                }
                // Two-byte operators are moved above 1200 to keep them apart from one-byte ones:
                // 12 17 becomes 1217 and is not taken for CharStrings.
                op = 1200 + d[p];
                ++p;
            }
            if (op == kCharStringsOperator) {
                // Cleared first, so a later CharStrings with a bad operand also discards an
                // earlier good one.
                charStrings.reset();
                if (operands == 1 && lastIsInteger && lastValue >= 0) {
                    charStrings = static_cast<uint32_t>(lastValue);
                }
            }
            operands = 0;
            continue;
        }
        // `size` includes b0 itself: 28 is followed by two bytes and 29 by four.
        size_t size = 0;
        lastIsInteger = true;
        if (b0 == 28) {
            size = 3;
        } else if (b0 == 29) {
            size = 5;
        } else if (b0 == 30) {
            // A real number: nibbles up to one of value 0xF.
            lastIsInteger = false;
            size_t q = p + 1;
            for (;;) {
                if (q >= end) {
                    return false;
                }
                const uint8_t nibbles = d[q++];
                // The end mark may sit in either half of the byte: 1E 1A 5F is 1.5 and ends in a
                // low half, giving size 3.
                if ((nibbles >> 4) == 0xF || (nibbles & 0xF) == 0xF) {
                    break;
                }
            }
            size = q - p;
        } else if (b0 >= 32 && b0 <= 246) {
            size = 1;
        } else if (b0 >= 247 && b0 <= 254) {
            size = 2;
        } else {
            return false;  // 22 to 27, 31 and 255 are reserved
        }
        // `p` is below `end` here, so the subtraction cannot wrap. The test must precede the
        // decoding, which reads the bytes after b0.
        if (size > end - p) {
            return false;
        }
        if (b0 == 28) {
            // The cast restores the sign: FF FE is -2.
            lastValue = static_cast<int16_t>(be::load16(d + p + 1));
        } else if (b0 == 29) {
            lastValue = static_cast<int32_t>(be::load32(d + p + 1));
        } else if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 to 107, with 139 standing for 0.
            lastValue = int64_t{b0} - 139;
        } else if (b0 >= 247 && b0 <= 250) {
            // Covers 108 to 1131: 247 0 gives 108, and 250 255 gives 768 + 255 + 108.
            lastValue = (int64_t{b0} - 247) * 256 + d[p + 1] + 108;
        } else if (b0 >= 251 && b0 <= 254) {
            // The mirror image, -108 to -1131. A real number matches no branch and leaves
            // lastValue stale, which lastIsInteger guards against.
            lastValue = -(int64_t{b0} - 251) * 256 - d[p + 1] - 108;
        }
        p += size;
        ++operands;
    }
    return operands == 0;
}

Reason checkCff(const FontTables& image, uint16_t numGlyphs) {
    // Tags have four characters, so the trailing space belongs to the name.
    const std::optional<TableView> found = findTable(image, "CFF ");
    if (!found) {
        return Reason::kCffMissing;
    }
    const TableView& cff = *found;
    if (cff.length < kCffHeaderSize) {
        return Reason::kCffHeader;
    }
    const uint8_t* header = cff.at(0, kCffHeaderSize);
    // The fields are copied out because the next at() call may overwrite the window.
    const uint8_t major = header[0];
    const uint8_t hdrSize = header[2];
    const uint8_t offSize = header[3];
    // A header longer than four bytes is accepted; the Name INDEX then starts at hdrSize. The
    // offSize tested here is the header's own, as each INDEX brings another.
    if (major != kCffMajorVersion || hdrSize < kCffHeaderSize || hdrSize > cff.length ||
        offSize < 1 || offSize > 4) {
        return Reason::kCffHeader;
    }

    CffIndex names;
    // The four INDEXes lie back to back with no pointers to them: each is found only through the
    // `end` of the one before, so this order is fixed.
    if (!readIndex(cff, hdrSize, names)) {
        return Reason::kCffNameIndex;
    }
    CffIndex topDicts;
    // An empty Top DICT INDEX is refused because element 0 is read below.
    if (!readIndex(cff, names.end, topDicts) || topDicts.count == 0) {
        return Reason::kCffTopDictIndex;
    }
    CffIndex strings;
    if (!readIndex(cff, topDicts.end, strings)) {
        return Reason::kCffStringIndex;
    }
    CffIndex globalSubrs;
    if (!readIndex(cff, strings.end, globalSubrs)) {
        return Reason::kCffGlobalSubrIndex;
    }

    size_t dictStart = 0;
    size_t dictEnd = 0;
    // Only the first Top DICT is parsed; any others have just had their offsets checked.
    elementRange(cff, topDicts, 0, dictStart, dictEnd);
    std::optional<uint32_t> charStringsOffset;
    if (!parseTopDict(cff, dictStart, dictEnd, charStringsOffset)) {
        return Reason::kCffTopDict;
    }
    if (!charStringsOffset) {
        return Reason::kCffCharStringsMissing;
    }
    CffIndex charStrings;
    // The offset counts from the start of the CFF table. It comes unchecked from the DICT, and
    // readIndex itself refuses one outside the table.
    if (!readIndex(cff, *charStringsOffset, charStrings)) {
        return Reason::kCffCharStringsIndex;
    }
    // CharStrings holds one element per glyph, so the two tables must agree exactly.
    if (charStrings.count != numGlyphs) {
        return Reason::kCffGlyphCount;
    }
    return Reason::kSound;
}

// --- cmap --------------------------------------------------------------------

// Only a cmap that is there is looked at: the rules ask for its subtable
// offsets, not for its presence.
Reason checkCmap(const FontTables& image) {
    const std::optional<TableView> cmap = findTable(image, "cmap");
    if (!cmap) {
        return Reason::kSound;
    }
    if (!be::fits(cmap->length, 2, 2)) {
        return Reason::kCmapHeader;
    }
    const uint16_t encodings = be::load16(cmap->at(2, 2));
    // Three records, for example, need 4 + 3 * 8 = 28 bytes; passing this lets the loop read each
    // record without a further test.
    if (!be::fits(cmap->length, kCmapHeaderSize, kCmapEncodingRecordSize * size_t{encodings})) {
        return Reason::kCmapHeader;
    }
    for (size_t i = 0; i < encodings; ++i) {
        const uint32_t offset =
            be::load32(cmap->at(kCmapHeaderSize + kCmapEncodingRecordSize * i + 4, 4));
        // The subtable's format field must be readable.
        if (!be::fits(cmap->length, offset, 2)) {
            return Reason::kCmapSubtableOutside;
        }
    }
    return Reason::kSound;
}

Reason firstBrokenRule(const uint8_t* bytes, size_t length,
                       const std::vector<std::vector<Platform::ByteRun>>* runs) {
    // With runs, `bytes` needs to hold only the directory, while `length` is still what the table
    // ranges are measured against.
    const SfntView view(bytes, length);
    Reason reason = checkDirectory(view);
    const FontTables image{view, runs};
    if (reason != Reason::kSound) {
        return reason;
    }
    if ((reason = checkHead(image)) != Reason::kSound) {
        return reason;
    }
    uint16_t numGlyphs = 0;
    if ((reason = readNumGlyphs(image, numGlyphs)) != Reason::kSound) {
        return reason;
    }
    if ((reason = checkCff(image, numGlyphs)) != Reason::kSound) {
        return reason;
    }
    // The last check, so its result is the overall one, kSound included.
    return checkCmap(image);
}

}  // namespace

bool FontImageCheck::isSoundFontImage(const uint8_t* image, size_t length, Reason* reason) {
    // Null runs make findTable read the tables from the image itself.
    return check(image, length, nullptr, reason);
}

// tables[i] must hold the bytes of directory entry i.
bool FontImageCheck::isSoundFont(const uint8_t* directory, size_t length,
                                 const std::vector<std::vector<Platform::ByteRun>>& tables,
                                 Reason* reason) {
    return check(directory, length, &tables, reason);
}

bool FontImageCheck::check(const uint8_t* image, size_t length,
                           const std::vector<std::vector<Platform::ByteRun>>* tables,
                           Reason* reason) {
    // Also the answer for a null image, which is never read.
    Reason result = Reason::kDirectoryOutside;
    if (image != nullptr) {
        try {
            // TableView's start list and gather buffer allocate too, so the handler covers more
            // than the directory's ranges.
            result = firstBrokenRule(image, length, tables);
        } catch (const std::bad_alloc&) {
            // The range list of the directory could not be held: refuse.
            result = Reason::kDirectoryOutside;
        }
    }
    // Written on success as well, as kSound; callers that need only the verdict pass null.
    if (reason != nullptr) {
        *reason = result;
    }
    return result == Reason::kSound;
}

const char* FontImageCheck::reasonName(Reason reason) {
    // Without a default label, compilers can warn when a new Reason has no text here.
    switch (reason) {
        case Reason::kSound:
            return "sound";
        case Reason::kDirectoryOutside:
            return "table directory outside the image";
        case Reason::kTableOutside:
            return "table outside the image";
        case Reason::kTableMisaligned:
            return "table not 4-byte aligned";
        case Reason::kTableOverlapsDirectory:
            return "table overlaps the header or directory";
        case Reason::kTableOverlap:
            return "tables overlap";
        case Reason::kHeadMissing:
            return "no head table";
        case Reason::kHeadTooShort:
            return "head table shorter than 54 bytes";
        case Reason::kHeadMagic:
            return "head magicNumber wrong";
        case Reason::kMaxpMissing:
            return "no maxp table";
        case Reason::kMaxpTooShort:
            return "maxp table too short";
        case Reason::kCffMissing:
            return "no CFF table";
        case Reason::kCffHeader:
            return "CFF header malformed";
        case Reason::kCffNameIndex:
            return "CFF Name INDEX malformed";
        case Reason::kCffTopDictIndex:
            return "CFF Top DICT INDEX malformed";
        case Reason::kCffStringIndex:
            return "CFF String INDEX malformed";
        case Reason::kCffGlobalSubrIndex:
            return "CFF Global Subr INDEX malformed";
        case Reason::kCffTopDict:
            return "CFF Top DICT malformed";
        case Reason::kCffCharStringsMissing:
            return "CFF Top DICT has no CharStrings offset";
        case Reason::kCffCharStringsIndex:
            return "CFF CharStrings INDEX malformed";
        case Reason::kCffGlyphCount:
            return "CFF glyph count differs from maxp numGlyphs";
        case Reason::kCmapHeader:
            return "cmap header or encoding records outside the table";
        case Reason::kCmapSubtableOutside:
            return "cmap subtable offset outside the table";
    }
    // Reached only by a value that is none of the enumerators above.
    return "unknown";
}
