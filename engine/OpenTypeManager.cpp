/*
 * Reads an installed CFF font into memory, turns each directory entry into a table record and
 * refuses the font unless its directory, tags, table ranges and checksums all hold. A load first
 * leaves a reason and a failing entry in the members; loadEnded then turns these into the failure
 * the caller can ask for. The second concern is the digest check of the rebuilt tables, which runs
 * in two halves: checkTableDigest starts it once the new tables' runs exist, and finishTableDigest
 * or settleTableDigest collects the verdict after the later steps. The lookups at the end hand out
 * records that the manager keeps owning.
 */
#include "engine/OpenTypeManager.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "base/ByteOrder.h"
#include "engine/CommonTool.h"
#include "engine/SfntView.h"
#include "engine/TableChecksum.h"
#include "base/PathTool.h"
#include "base/MessageCatalogue.h"
#include "platform/Platform.h"
#include "sabun/MakeSabunData.h"

namespace {

// The tables a revisable font may hold: four tag bytes and six zero bytes each.
constexpr char TAG_LABEL[15][10] = {
    {'B', 'A', 'S', 'E'}, {'C', 'F', 'F', ' '}, {'G', 'P', 'O', 'S'}, {'G', 'S', 'U', 'B'},
    {'O', 'S', '/', '2'}, {'V', 'O', 'R', 'G'}, {'c', 'm', 'a', 'p'}, {'h', 'e', 'a', 'd'},
    {'h', 'h', 'e', 'a'}, {'h', 'm', 't', 'x'}, {'m', 'a', 'x', 'p'}, {'n', 'a', 'm', 'e'},
    {'p', 'o', 's', 't'}, {'v', 'h', 'e', 'a'}, {'v', 'm', 't', 'x'},
};

}  // namespace

// Compares exactly four bytes, so `tag` may point straight into a directory entry and needs no
// terminating zero. Case and blanks count: "CFF " with its space is accepted, "cff " is not.
bool OpenTypeManager::isAcceptedTag(const uint8_t* tag) {
    for (const auto& label : TAG_LABEL) {
        if (std::memcmp(label, tag, 4) == 0) {
            return true;
        }
    }
    return false;
}

OpenTypeManager::OpenTypeManager() : OpenTypeManager(Platform::instance()) {}

OpenTypeManager::OpenTypeManager(Platform& platform) : m_pPlatform(&platform) {
    m_ObjectType = kObjectType;
}

// Defined here and not in the header, because the header only forward-declares MakeSabunData and
// the unique_ptr to it needs the complete type to delete it.
OpenTypeManager::~OpenTypeManager() = default;

bool OpenTypeManager::reportProgress(UpdateProgressCallback callback, void* userData,
                                     int32_t count, int32_t index, int32_t step,
                                     const std::string& fontPath, const Message& message2) const {
    // Without a callback nobody can ask to stop, so the answer is to carry on, and no text is
    // rendered.
    if (callback == nullptr) {
        return false;
    }
    const std::string text1 =
        MessageCatalogue::renderWith(m_pRenderer, Message(MessageId::kRevising, {fontPath}));
    const std::string text2 = MessageCatalogue::renderWith(m_pRenderer, message2);
    return callback(CommonTool::overallPercent(count, index, step), step, text1, text2, userData);
}

// The header is read before the CFF test, so `header` is filled even when the font is then refused
// for its type.
bool OpenTypeManager::checkOpenTypeHeader(const uint8_t* bytes, int32_t length,
                                          _sfntHeader& header) const {
    // A negative length would turn into a huge size_t in the cast below and let the view read far
    // past the bytes.
    if (length < 0) {
        return false;
    }
    const SfntView view(bytes, static_cast<size_t>(length));
    return view.readHeader(header) && view.isCff();
}

int32_t OpenTypeManager::loadOpenTypeDiff(const std::string& path,
                                          UpdateProgressCallback callback, void* userData,
                                          int32_t count, int32_t index) {
    return loadEnded(loadFontImage(nullptr, path, callback, userData, count, index), path);
}

int32_t OpenTypeManager::loadOpenTypeDiff(const Platform::FileHandle& file, const std::string& path,
                                          UpdateProgressCallback callback, void* userData,
                                          int32_t count, int32_t index) {
    return loadEnded(loadFontImage(&file, path, callback, userData, count, index), path);
}

int32_t OpenTypeManager::loadEnded(int32_t result, const std::string& path) {
    // A read that failed has left its cause; every other refusal is the
    // load's own reason, with the directory entry it failed at.
    const Cause readCause = m_Failure.cause;
    // The old failure is dropped whole, so a success leaves only the path, and a stop leaves the
    // path and its result code without a step or cause.
    m_Failure = Failure();
    m_Failure.path = path;
    if (result == kUpdateOK) {
        return result;
    }
    m_Failure.result = result;
    if (result == kUpdateStopped) {
        return result;
    }
    m_Failure.step = UpdateStep::ReadFont;
    // An unreadable file keeps the system's own error, for example EFBIG for an oversized one. For
    // a wrong tag or checksum the load reason itself becomes the cause.
    m_Failure.cause = m_LoadReason == LoadReason::kUnreadable && !readCause.isNone()
                          ? readCause
                          : Cause::reason(CauseKind::kFontLoad, m_LoadReason);
    m_Failure.entry = m_LoadFailedEntry;
    // An entry of -1 means the failure belongs to no single table. The explicit length of 4 copies
    // the raw tag even if it holds a zero byte.
    if (m_LoadFailedEntry >= 0) {
        m_Failure.tag.assign(m_LoadFailedTag, 4);
    }
    return result;
}

// Works through steps 10, 20 and 30, asking the callback at each whether to stop. It returns only
// a result code and leaves the details in m_LoadReason, m_LoadFailedEntry, m_LoadFailedTag and
// m_Failure.cause, so its callers pass the result through loadEnded.
int32_t OpenTypeManager::loadFontImage(const Platform::FileHandle* file, const std::string& path,
                                       UpdateProgressCallback callback, void* userData,
                                       int32_t count, int32_t index) {
    Platform& platform = *m_pPlatform;
    const std::string fileName = PathTool::lastPathComponent(path);
    m_LoadFailedEntry = -1;
    std::memset(m_LoadFailedTag, 0, sizeof m_LoadFailedTag);
    // Preset to the stop reason, so the early returns after a progress report need not set it.
    // Every other way out overwrites it first.
    m_LoadReason = LoadReason::kStopped;
    // Must be cleared before the read: loadEnded takes any cause it finds here for that of this
    // load's read.
    m_Failure = Failure();
    m_bChecksumsVerified = false;

    if (reportProgress(callback, userData, count, index, 10, path,
                       Message(MessageId::kOpening, {fileName}))) {
        return kUpdateStopped;
    }

    bool readOK = false;
    {
        // The bytes go into a local block first and are moved into m_pReadData only when the read
        // worked and the size fits, so m_pReadData and m_fileLength change together. A file of
        // 2147483647 bytes is still taken, one byte more is refused. A caller's kNoFile is
        // reported as a failed open with EBADF.
        MemoryBlock bytes;
        // The image length is held as a signed 32-bit number.
        const Status read = file == nullptr              ? platform.viewFile(path, bytes)
                            : *file != Platform::kNoFile ? platform.viewOpenFile(*file, bytes)
                                                         : Status::refused(EBADF, "open");
        if (!read) {
            m_Failure.cause = read.cause();
        } else if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            m_Failure.cause = Cause::refused(EFBIG, "fstat");
        } else {
            m_fileLength = static_cast<int32_t>(bytes.size());
            m_pReadData = std::move(bytes);
            readOK = true;
        }
    }

    if (reportProgress(callback, userData, count, index, 20, path,
                       Message(MessageId::kReading, {fileName}))) {
        return kUpdateStopped;
    }

    // A failed read does not return here: steps 20 and 30 are still reported, and the error is
    // given at the end.
    if (readOK) {
        const uint8_t* image = m_pReadData.data();
        const auto length = static_cast<size_t>(m_fileLength);
        if (!checkOpenTypeHeader(image, m_fileLength, m_sfntHead)) {
            m_LoadReason = LoadReason::kNotCff;
            return kUpdateErrorFont;
        }
        // The whole directory, and every table it names, must lie inside the image.
        const SfntView view(image, length);
        // Has to come before the loop, which reads the entry records at the positions numTables
        // promises.
        if (!view.hasDirectory()) {
            m_LoadReason = LoadReason::kDirectoryOutside;
            return kUpdateErrorFont;
        }
        for (size_t i = 0; i < m_sfntHead.numTables; ++i) {
            const uint8_t* entry = view.entryRecord(i);
            // The tag is judged before the range, so an entry that breaks both rules is reported
            // as kTagNotAccepted.
            const bool bAccepted = isAcceptedTag(entry);
            if (!bAccepted || !view.tableInside(SfntView::decodeEntry(entry))) {
                m_LoadReason = bAccepted ? LoadReason::kTableOutside : LoadReason::kTagNotAccepted;
                m_LoadFailedEntry = static_cast<int32_t>(i);
                std::memcpy(m_LoadFailedTag, entry, 4);
                return kUpdateErrorFont;
            }
            auto record = std::make_unique<TagObj>();
            record->CreateTagObject(TagObj::kObjectType, entry, image, length);
            m_TagArray.push_back(std::move(record));
        }
        // A damaged font must not be revised: the rebuild takes its bytes
        // from these tables (and the serial number from name), and the new
        // font's checksums, computed afresh, would hide the damage.
        // The same pass indexes each table's sums for the copies the new
        // font takes out of it.
        for (size_t i = 0; i < m_TagArray.size(); ++i) {
            TagObj& record = *m_TagArray[i];
            const _TableList table = record.getTableList();
            // This pass runs after the loop above has found every range inside the image, so
            // summing a table cannot read past its end. It also means a bad tag or range in a late
            // entry is reported ahead of a bad checksum in an early one.
            if (record.indexInstalledTable() != table.checksum) {
                m_LoadReason = LoadReason::kTableChecksum;
                m_LoadFailedEntry = static_cast<int32_t>(i);
                std::memcpy(m_LoadFailedTag, table.tag, 4);
                return kUpdateErrorFont;
            }
        }
        m_bChecksumsVerified = true;
    }

    // A stop requested here still wins over a finished load: the reason stays kStopped because
    // kLoaded is set only below.
    if (reportProgress(callback, userData, count, index, 30, path, Message(MessageId::kTagsRead))) {
        return kUpdateStopped;
    }
    m_LoadReason = readOK ? LoadReason::kLoaded : LoadReason::kUnreadable;
    return readOK ? kUpdateOK : kUpdateErrorFont;
}

const char* OpenTypeManager::loadReasonName(LoadReason reason) {
    switch (reason) {
        case LoadReason::kNotLoaded:
            return "not loaded";
        case LoadReason::kLoaded:
            return "loaded";
        case LoadReason::kStopped:
            return "stopped on request";
        case LoadReason::kUnreadable:
            return "the file cannot be read";
        case LoadReason::kNotCff:
            return "not an OpenType font with CFF outlines (no \"OTTO\" header)";
        case LoadReason::kDirectoryOutside:
            return "the table directory runs past the end of the file";
        case LoadReason::kTagNotAccepted:
            return "it holds a table a revisable font may not hold";
        case LoadReason::kTableOutside:
            return "a table runs past the end of the file";
        case LoadReason::kTableChecksum:
            return "a table's checksum is wrong (the font is damaged)";
        case LoadReason::kNoSerialNumber:
            return "no Macintosh serial number (name ID 13) record";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default label, so
    // compilers that check for it can warn when a new reason lacks a text.
    return "unknown";
}

// Returning true means "no objection so far", not "matched": with kNotChecked the verdict is still
// open and must be fetched through finishTableDigest before the new font is relied on.
bool OpenTypeManager::checkTableDigest(const std::string& sabunPath) {
    // Every new table, in new directory order, as the sabun file rebuilds
    // it: each directory index holds exactly one table (the plan made sure).
    std::vector<TableDigest::Table> tables;
    bool bTables = m_TableRuns.size() == m_TagArray.size();
    if (bTables) {
        tables.assign(m_TableRuns.size(), TableDigest::Table{{0, 0, 0, 0}, nullptr, 0, nullptr});
        for (const auto& record : m_TagArray) {
            const _TableList entry = record->getNewTableList();
            const auto position = static_cast<size_t>(record->getTableNum());
            // The position is tested before it is used as an index, so a record without new data
            // or with a number past the table count ends the pass instead of writing outside
            // `tables`.
            if (!record->hasNewUpdateData() || position >= tables.size()) {
                bTables = false;
                break;
            }
            TableDigest::Table& table = tables[position];
            std::memcpy(table.tag, entry.tag, 4);
            table.length = entry.length;
            // Points into m_TableRuns without copying, so that vector must stay unchanged until
            // the workers hashing these runs are done.
            table.runs = &m_TableRuns[position];
            // The serial number and the checksum adjustment go there next.
            table.bChangesLater = std::strcmp(record->tagName(), "head") == 0 ||
                                  std::strcmp(record->tagName(), "name") == 0;
        }
    }
    // Cleared first so that no text of an earlier assembly remains, and again when formatting
    // fails, so that a partial text is never handed out.
    m_RebuiltTableDigest.clear();
    if (m_bKeepTableDigest && bTables && !TableDigest::format(tables, m_RebuiltTableDigest)) {
        m_RebuiltTableDigest.clear();
    }
    if (bTables) {
        // One processor writes the new font; the others hash it meanwhile.
        const unsigned processors = platform().usableProcessors();
        m_pDigestCheck = std::make_unique<TableDigestCheck>();
        // With 4 usable processors 3 are asked for here; with a single one the count is 0.
        m_DigestResult = m_pDigestCheck->start(platform(), sabunPath, tables,
                                               processors > 1 ? processors - 1 : 0);
        if (m_DigestResult == TableDigest::Result::kNotChecked) {
            return true;
        }
    } else {
        // Cannot happen once every table is rebuilt; refused when a digest
        // file asks for the check.
        m_DigestResult = m_pPlatform->linkExists(TableDigest::digestPath(sabunPath))
                             ? TableDigest::Result::kMismatch
                             : TableDigest::Result::kAbsent;
    }
    // A missing digest file is no fault, since the file is optional. Any other settled result
    // except a match refuses the font.
    return m_DigestResult == TableDigest::Result::kAbsent ||
           m_DigestResult == TableDigest::Result::kMatch;
}

bool OpenTypeManager::finishTableDigest() {
    // No check started in this assembly: nothing to wait for.
    if (m_pDigestCheck == nullptr) {
        return true;
    }
    // Waits for the workers and replaces the provisional kNotChecked with their result, which
    // digestCause reads afterwards.
    m_DigestResult = m_pDigestCheck->finish();
    return m_DigestResult != TableDigest::Result::kMismatch &&
           m_DigestResult != TableDigest::Result::kUnreadable &&
           m_DigestResult != TableDigest::Result::kMalformed;
}

// Gives the digest verdict priority over whatever the later steps returned: even a stop or another
// error in `result` is replaced by kUpdateErrorFont when the tables do not match.
int32_t OpenTypeManager::settleTableDigest(int32_t result) {
    if (finishTableDigest()) {
        return result;
    }
    // The cause has to be noted before failedAt, which builds the failure from what was noted.
    refuse(digestCause());
    return failedAt(kUpdateErrorFont, UpdateStep::Assemble);
}

// With 12 records, 0 to 11 give a record, while -1 and 12 give nullptr. The pointer is borrowed
// and lasts only as long as m_TagArray holds the record.
TagObj* OpenTypeManager::getTagObjectIndex(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_TagArray.size()) {
        return nullptr;
    }
    return m_TagArray[static_cast<size_t>(index)].get();
}

// The whole text is compared, so a tag padded with a blank must be asked for with it, as in "CFF
// ". The caller has to expect nullptr, because a load does not demand that any particular table be
// present.
TagObj* OpenTypeManager::getTagObjectName(const char* tagName) const {
    for (const auto& record : m_TagArray) {
        if (std::strcmp(record->tagName(), tagName) == 0) {
            return record.get();
        }
    }
    return nullptr;
}
