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

// The revision of the head table of `record`; false when the record is not
// the head record or its table does not lie within the candidate.
bool headRevision(const uint8_t* record, const CandidateBytes& bytes, uint32_t& fontRevision) {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "head", 4) != 0) {
        return false;
    }
    uint8_t head[kHeadTableSize];
    return bytes.read(table.offset, kHeadTableSize, head) &&
           SfntView::readFontRevision(head, sizeof head, fontRevision);
}

bool headRevisionFits(const uint8_t* record, const CandidateBytes& bytes,
                      const UpdateSourceEntry& entry) {
    uint32_t fontRevision = 0;
    return headRevision(record, bytes, fontRevision) &&
           fontRevision <= entry.version.value_or(0);
}

// What the naming table of `record` says of the entry's full name.
enum class FullName {
    kNotName,     // not the name record
    kUnreadable,  // no Macintosh Roman English full name that can be read and decoded
    kDiffers,     // one, but not the entry's (or the entry has no name)
    kMatches,
};

FullName fullNameOf(const uint8_t* record, const CandidateBytes& bytes,
                    const UpdateSourceEntry& entry) {
    const _TableList table = SfntView::decodeEntry(record);
    if (std::memcmp(table.tag, "name", 4) != 0) {
        return FullName::kNotName;
    }
    // The naming table is bounded by the file, not by its directory length:
    // its header, then its records (at most 65535 x 12 bytes), then one string.
    uint8_t nameHeader[kNameHeaderSize];
    if (!bytes.read(table.offset, kNameHeaderSize, nameHeader)) {
        return FullName::kUnreadable;
    }
    const size_t count = SfntNameRecords(nameHeader, kNameHeaderSize).count();
    std::vector<uint8_t> recordBytes;
    if (!bytes.read(table.offset, kNameHeaderSize + kNameRecordSize * count, recordBytes)) {
        return FullName::kUnreadable;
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
            return FullName::kUnreadable;
        }
        const std::optional<std::string> text =
            TextCodec::stringWithUTF8String(std::string_view(buffer, sizeof buffer));
        if (!text) {
            return FullName::kUnreadable;
        }
        return entry.fontname && *text == *entry.fontname ? FullName::kMatches
                                                          : FullName::kDiffers;
    }
    return FullName::kUnreadable;
}

bool fullNameMatches(const uint8_t* record, const CandidateBytes& bytes,
                     const UpdateSourceEntry& entry) {
    return fullNameOf(record, bytes, entry) == FullName::kMatches;
}

}  // namespace

bool OpenTypeManager::checkOpenTypeVersion(const std::string& path,
                                           const UpdateSourceEntry& entry) const {
    return identifyCandidate(path, entry).reason == IdentityReason::kAccepted;
}

bool OpenTypeManager::isRevisedPast(const std::string& path,
                                    const UpdateSourceEntry& entry) const {
    return identifyCandidate(path, entry).reason == IdentityReason::kNewerRevision;
}

OpenTypeManager::Identity OpenTypeManager::identifyCandidate(
    const std::string& path, const UpdateSourceEntry& entry) const {
    Identity identity;
    // A link to a font is examined as the font; anything but a regular file
    // is never opened.
    Platform& platform = this->platform();
    Platform::FileHandle file = Platform::kNoFile;
    if (!platform.openFileForReading(path, true, file)) {
        return identity;
    }
    uint64_t length = 0;
    if (!platform.openFileSize(file, length) || length > static_cast<uint64_t>(INT32_MAX)) {
        return identity;
    }
    const CandidateBytes bytes(platform, file, length);

    uint8_t headerBytes[kSfntHeaderSize];
    _sfntHeader header;
    identity.reason = IdentityReason::kNotCff;
    if (length < kSfntHeaderSize || !bytes.read(0, kSfntHeaderSize, headerBytes) ||
        !checkOpenTypeHeader(headerBytes, static_cast<int32_t>(kSfntHeaderSize), header)) {
        return identity;
    }
    // The header and the directory: at most 12 + 65535 x 16 bytes.
    std::vector<uint8_t> directory;
    identity.reason = IdentityReason::kDirectoryOutside;
    if (!bytes.read(0, kSfntHeaderSize + kTableDirectoryEntrySize * size_t{header.numTables},
                    directory)) {
        return identity;
    }
    const SfntView view(directory.data(), directory.size());

    // The head pass stops at the first head whose revision fits.
    bool bHeadFits = false;
    for (size_t i = 0; i < header.numTables && !bHeadFits; ++i) {
        uint32_t revision = 0;
        if (headRevision(view.entryRecord(i), bytes, revision)) {
            bHeadFits = revision <= entry.version.value_or(0);
            if (bHeadFits || !identity.revision) {
                identity.revision = revision;
            }
        }
    }
    if (!identity.revision) {
        identity.reason = IdentityReason::kNoHead;
        return identity;
    }
    // The name pass starts again at the first record, whatever the head
    // pass found.
    bool bNameSeen = false;
    for (size_t i = 0; i < header.numTables; ++i) {
        const FullName name = fullNameOf(view.entryRecord(i), bytes, entry);
        if (name == FullName::kMatches) {
            identity.reason =
                bHeadFits ? IdentityReason::kAccepted : IdentityReason::kNewerRevision;
            return identity;
        }
        bNameSeen = bNameSeen || name == FullName::kDiffers;
    }
    identity.reason = bNameSeen ? IdentityReason::kOtherFont : IdentityReason::kNoFullName;
    return identity;
}

const char* OpenTypeManager::identityReasonName(IdentityReason reason) {
    switch (reason) {
        case IdentityReason::kAccepted:
            return "accepted";
        case IdentityReason::kUnreadable:
            return "the file cannot be read";
        case IdentityReason::kNotCff:
            return "not an OpenType font with CFF outlines (no \"OTTO\" header)";
        case IdentityReason::kDirectoryOutside:
            return "the table directory runs past the end of the file";
        case IdentityReason::kNoHead:
            return "no head table within the file";
        case IdentityReason::kNewerRevision:
            return "its revision is newer than the one the sabun file revises";
        case IdentityReason::kNoFullName:
            return "no readable Macintosh full name (name ID 4) record";
        case IdentityReason::kOtherFont:
            return "its full name is not the one the sabun file revises";
    }
    return "unknown";
}

bool OpenTypeManager::checkHeadTbleVersion(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    return headRevisionFits(record, CandidateBytes(image, length), entry);
}

bool OpenTypeManager::checknameTblFontName(const uint8_t* record, const uint8_t* image,
                                           size_t length, const UpdateSourceEntry& entry) const {
    return fullNameMatches(record, CandidateBytes(image, length), entry);
}
