/*
 * Reads a sabun update file into a header and one record for each tag, and keeps the reason when
 * that fails. Both load functions, one from a path and one from memory, put the bytes in
 * m_pReadData and then share one parser. The records' insert instructions point into those bytes,
 * so the block has to outlive their use and is dropped by releaseInsertData at the end. A separate
 * quick check reads the font name and version without filling the object.
 */
#include "sabun/MakeSabunData.h"

#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "base/ByteOrder.h"
#include "platform/Platform.h"

static_assert(sizeof(_UPDATE_HEADER::font_name) == 32);
// The version is the last field the quick check reads, so its single length test covers the magic,
// the name and the version.
static_assert(sabunfile::kFontVersion + 4 == kSabunQuickCheckSize);

// `name` must have room for 32 bytes; they are copied as they stand, with no terminator added.
// `name` and `version` are left untouched when the result is false.
bool MakeSabunData::checkSabunData(const std::string& path, char* name, uint32_t& version) {
    std::vector<uint8_t> bytes;
    if (!Platform::instance().readFile(path, bytes)) {
        return false;
    }
    const size_t length = bytes.size();
    if (length < kSabunQuickCheckSize) {
        return false;
    }
    if (std::memcmp(bytes.data() + sabunfile::kMagic, kSabunMagic, 4) != 0) {
        return false;
    }
    std::memcpy(name, bytes.data() + sabunfile::kFontName, 32);
    version = be::load32(bytes.data() + sabunfile::kFontVersion);
    return true;
}

bool MakeSabunData::fail(Reason reason) {
    m_LoadReason = reason;
    return false;
}

bool MakeSabunData::loadSabunData(const std::string& path) {
    m_FailedRecord = -1;
    m_ReadCause = Cause();
    MemoryBlock bytes;
    if (Status read = Platform::instance().viewFile(path, bytes); !read) {
        m_ReadCause = read.cause();
        return fail(Reason::kUnreadable);
    }
    const size_t length = bytes.size();
    // m_fileLength is a signed 32-bit number: 2147483647 bytes still fit, one more is refused
    // before the cast.
    if (length > static_cast<size_t>(INT32_MAX)) {
        return fail(Reason::kTooLong);
    }
    m_fileLength = static_cast<int32_t>(length);
    if (length == 0) {
        return fail(Reason::kEmpty);
    }
    m_pReadData = std::move(bytes);
    return parseAll();
}

// Works on a copy, so the caller may free or change `bytes` once this returns.
bool MakeSabunData::loadSabunBytes(const uint8_t* bytes, size_t length) {
    m_FailedRecord = -1;
    if (length == 0) {
        return fail(Reason::kEmpty);
    }
    if (length > static_cast<size_t>(INT32_MAX)) {
        return fail(Reason::kTooLong);
    }
    m_fileLength = static_cast<int32_t>(length);
    std::vector<uint8_t> copy;
    try {
        copy.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return fail(Reason::kOutOfMemory);
    }
    m_pReadData = MemoryBlock::fromBytes(std::move(copy), length);
    return parseAll();
}

bool MakeSabunData::parseAll() {
    // The insert instructions keep pointing into the file's bytes, which
    // stay with this object until releaseInsertData.
    m_LoadReason = parse();
    return m_LoadReason == Reason::kLoaded;
}

MakeSabunData::Reason MakeSabunData::parse() {
    const uint8_t* data = m_pReadData.data();
    const auto length = static_cast<size_t>(m_fileLength);
    if (length < kSabunHeaderSize) {
        return Reason::kShortHeader;
    }
    std::memcpy(m_UpdateHeader.font_header, data + sabunfile::kMagic, 4);
    std::memcpy(m_UpdateHeader.font_name, data + sabunfile::kFontName, 32);
    m_UpdateHeader.font_version = be::load32(data + sabunfile::kFontVersion);
    m_UpdateHeader.font_length = be::load32(data + sabunfile::kFontLength);
    m_UpdateHeader.tagNum = data[sabunfile::kTagNum];
    std::memcpy(m_UpdateHeader.createtime, data + sabunfile::kCreateTime, 8);

    try {
        // The count comes from a single byte, so there are at most 255 records, laid end to end
        // right after the header.
        for (size_t i = 0; i < m_UpdateHeader.tagNum; ++i) {
            const size_t at = kSabunHeaderSize + kSabunTagRecordSize * i;
            // Set before the checks, so that a failing return leaves the index of the record at
            // fault; success and lack of memory put it back to -1.
            m_FailedRecord = static_cast<int32_t>(i);
            if (!be::fits(length, at, kSabunTagRecordSize)) {
                return Reason::kRecordOutside;
            }
            const uint8_t* rec = data + at;
            const uint32_t sabunOffset = be::load32(rec + sabunfile::kRecSabunOffset);
            auto record = std::make_unique<SabunTagObject>();
            record->setTagTableData(reinterpret_cast<const char*>(rec + sabunfile::kRecName),
                                    rec[sabunfile::kRecTablePos], rec[sabunfile::kRecDataPos],
                                    sabunOffset, be::load32(rec + sabunfile::kRecLength),
                                    be::load32(rec + sabunfile::kRecOffset));
            SabunTagObject* added = record.get();
            // The array owns the record from here on, even when one of the checks below refuses
            // its block.
            m_SabunTagArray.push_back(std::move(record));
            // In a file of 100 bytes, offset 100 is refused while 99 leaves one byte for the
            // block, so the subtraction below cannot wrap.
            if (sabunOffset >= length) {
                return Reason::kBlockOffsetOutside;
            }
            // Offset 0 marks a record without an instruction block; it is kept with its table data
            // alone.
            if (sabunOffset != 0 && !added->setOldNewData(data + sabunOffset, length - sabunOffset)) {
                return Reason::kBlockOutside;
            }
        }
    } catch (const std::bad_alloc&) {
        m_FailedRecord = -1;
        return Reason::kOutOfMemory;
    }
    m_FailedRecord = -1;
    return Reason::kLoaded;
}

const char* MakeSabunData::reasonName(Reason reason) {
    switch (reason) {
        case Reason::kNotLoaded:
            return "not loaded";
        case Reason::kLoaded:
            return "loaded";
        case Reason::kUnreadable:
            return "the file cannot be read";
        case Reason::kEmpty:
            return "the file is empty";
        case Reason::kTooLong:
            return "the file is longer than 2 GB";
        case Reason::kOutOfMemory:
            return "out of memory";
        case Reason::kShortHeader:
            return "it is shorter than the 53-byte header";
        case Reason::kRecordOutside:
            return "a sabun tag record runs past the end of the file";
        case Reason::kBlockOffsetOutside:
            return "an instruction block offset lies past the end of the file";
        case Reason::kBlockOutside:
            return "an instruction block runs past the end of the file";
    }
    return "unknown";
}

// Matches the position stored in the record, not its index in the array. The first match wins, and
// null means no record has that position. The pointer stays owned by this object.
const SabunTagObject* MakeSabunData::getSabunTagTableNum(int32_t position) const {
    for (const auto& record : m_SabunTagArray) {
        if (static_cast<int32_t>(record->getUpdateTagTable().tablePos) == position) {
            return record.get();
        }
    }
    return nullptr;
}

void MakeSabunData::releaseInsertData() {
    // The records let go of their instructions first, while the bytes these point into still
    // exist. The records themselves stay in the array.
    for (auto& record : m_SabunTagArray) {
        record->releaseInsertData();
    }
    m_pReadData.release();
}
