#include <climits>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/MacintoshNameRecord.h"
#include "engine/OpenTypeManager.h"
#include "engine/SfntView.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"

namespace {

constexpr uint16_t kMaxNameLength = 254;

// The bytes of a candidate: an image in memory, or an open file read in
// parts, so that a candidate is never read whole. Every read is tested
// against the candidate's length first.
class CandidateBytes {
  public:
    CandidateBytes(const uint8_t* image, uint64_t length) : m_pImage(image), m_length(length) {}
    CandidateBytes(Platform& platform, const Platform::FileHandle& file, uint64_t length)
        : m_pPlatform(&platform), m_pFile(&file), m_length(length) {}

    bool read(uint64_t offset, size_t size, uint8_t* out) const {
        if (offset > m_length || size > m_length - offset) {
            return false;
        }
        if (m_pImage != nullptr) {
            std::memcpy(out, m_pImage + offset, size);
            return true;
        }
        return size == 0 || m_pPlatform->readFileAt(*m_pFile, offset, out, size);
    }
    // The caller bounds `size` by what the format allows, never by what the
    // file claims.
    bool read(uint64_t offset, size_t size, std::vector<uint8_t>& out) const {
        if (offset > m_length || size > m_length - offset) {
            return false;
        }
        out.assign(size, 0);
        return read(offset, size, out.data());
    }

  private:
    const uint8_t* m_pImage = nullptr;
    Platform* m_pPlatform = nullptr;
    const Platform::FileHandle* m_pFile = nullptr;
    uint64_t m_length;
};

// Which head.fontRevision a candidate is looked for with: one the sabun file
// revises (up to the entry's), or one past it, as the file's own result.
enum class Revision { ToRevise, RevisedPast };

bool headRevisionIs(const uint8_t* record, const CandidateBytes& bytes,
                    const UpdateSourceEntry& entry, Revision wanted) {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "head", 4) != 0) {
        return false;
    }
    uint8_t head[kHeadTableSize];
    uint32_t fontRevision = 0;
    if (!bytes.read(table.offset, kHeadTableSize, head) ||
        !SfntView::readFontRevision(head, sizeof head, fontRevision)) {
        return false;
    }
    const bool bToRevise = fontRevision <= entry.version.value_or(0);
    return wanted == Revision::ToRevise ? bToRevise : !bToRevise;
}

bool fullNameMatches(const uint8_t* record, const CandidateBytes& bytes,
                     const UpdateSourceEntry& entry) {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "name", 4) != 0) {
        return false;
    }
    // The naming table is bounded by the file, not by its directory length:
    // its header, then its records (at most 65535 x 12 bytes), then one string.
    uint8_t nameHeader[kNameHeaderSize];
    if (!bytes.read(table.offset, kNameHeaderSize, nameHeader)) {
        return false;
    }
    const size_t count = SfntNameRecords(nameHeader, kNameHeaderSize).count();
    std::vector<uint8_t> recordBytes;
    if (!bytes.read(table.offset, kNameHeaderSize + kNameRecordSize * count, recordBytes)) {
        return false;
    }
    const SfntNameRecords names(recordBytes.data(), recordBytes.size());
    for (const SfntNameRecord& name : names) {
        if (!MacintoshNameRecord::isRomanEnglish(name, MacintoshNameRecord::kNameIdFullName)) {
            continue;
        }
        // Only the first Macintosh Roman English full name decides.
        char buffer[kNameBufferSize] = {};
        if (name.length > kMaxNameLength ||
            !bytes.read(uint64_t{table.offset} + name.stringStart, name.length,
                        reinterpret_cast<uint8_t*>(buffer))) {
            return false;
        }
        const std::optional<std::string> text =
            TextCodec::stringWithUTF8String(std::string_view(buffer, sizeof buffer));
        if (!text || !entry.fontname) {
            return false;
        }
        return *text == *entry.fontname;
    }
    return false;
}

// Whether the font at `path` is the entry's font (its full name) with a head
// revision as `wanted`.
bool fileIs(const OpenTypeManager& manager, const std::string& path,
            const UpdateSourceEntry& entry, Revision wanted) {
    // A link to a font is examined as the font; anything but a regular file
    // is never opened.
    Platform& platform = manager.platform();
    Platform::FileHandle file = Platform::kNoFile;
    if (!platform.openFileForReading(path, true, file)) {
        return false;
    }
    uint64_t length = 0;
    if (!platform.openFileSize(file, length) || length > static_cast<uint64_t>(INT32_MAX)) {
        return false;
    }
    const CandidateBytes bytes(platform, file, length);

    uint8_t headerBytes[kSfntHeaderSize];
    _sfntHeader header;
    if (length < kSfntHeaderSize || !bytes.read(0, kSfntHeaderSize, headerBytes) ||
        !manager.checkOpenTypeHeader(headerBytes, static_cast<int32_t>(kSfntHeaderSize), header)) {
        return false;
    }
    // The header and the directory: at most 12 + 65535 x 16 bytes.
    std::vector<uint8_t> directory;
    if (!bytes.read(0, kSfntHeaderSize + kTableDirectoryEntrySize * size_t{header.numTables},
                    directory)) {
        return false;
    }
    const SfntView view(directory.data(), directory.size());

    bool bHead = false;
    for (size_t i = 0; i < header.numTables && !bHead; ++i) {
        bHead = headRevisionIs(view.entryRecord(i), bytes, entry, wanted);
    }
    if (!bHead) {
        return false;
    }
    // The name pass starts again at the first record.
    for (size_t i = 0; i < header.numTables; ++i) {
        if (fullNameMatches(view.entryRecord(i), bytes, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool OpenTypeManager::checkOpenTypeVersion(const std::string& path,
                                           const UpdateSourceEntry& entry) const {
    return fileIs(*this, path, entry, Revision::ToRevise);
}

bool OpenTypeManager::isRevisedPast(const std::string& path,
                                    const UpdateSourceEntry& entry) const {
    return fileIs(*this, path, entry, Revision::RevisedPast);
}

bool OpenTypeManager::checkHeadTbleVersion(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    return headRevisionIs(record, CandidateBytes(image, length), entry, Revision::ToRevise);
}

bool OpenTypeManager::checknameTblFontName(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    return fullNameMatches(record, CandidateBytes(image, length), entry);
}
