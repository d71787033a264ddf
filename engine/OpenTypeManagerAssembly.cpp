#include "engine/OpenTypeManager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "engine/CommonTool.h"
#include "engine/FontImageCheck.h"
#include "engine/SfntView.h"
#include "engine/TableLayout.h"
#include "base/PathTool.h"
#include "platform/Platform.h"
#include "sabun/MakeSabunData.h"

namespace {

// Runs `release` when the assembly returns, on every path.
template <typename Release>
class ReleaseOnReturn {
public:
    explicit ReleaseOnReturn(Release release) : m_release(release) {}
    ~ReleaseOnReturn() { m_release(); }
    ReleaseOnReturn(const ReleaseOnReturn&) = delete;
    ReleaseOnReturn& operator=(const ReleaseOnReturn&) = delete;

private:
    Release m_release;
};

}  // namespace

// One table of the new font: the record that rebuilds it, the installed
// table it starts from, and its place in the new font.
struct OpenTypeManager::TablePlan {
    const SabunTagObject* record;
    TagObj* table;
    uint32_t offset;
    uint32_t length;
    // The new table's bytes in table order, where they lie.
    std::vector<Platform::ByteRun> pieces;
};

int32_t OpenTypeManager::failedAt(int32_t result, UpdateStep step) {
    m_Failure.result = result;
    m_Failure.step = step;
    if (step == UpdateStep::None) {
        m_Failure.cause = Cause();
    }
    return result;
}

bool OpenTypeManager::refuse(const Cause& cause, const char* tag, int32_t record) {
    m_Failure.cause = cause;
    m_Failure.tag = tag != nullptr ? std::string(tag, ::strnlen(tag, 4)) : std::string();
    m_Failure.entry = -1;
    m_Failure.instruction = record;
    return false;
}

Cause OpenTypeManager::digestCause() const {
    // A digest file that could not be read says why; the rest are the
    // check's own results.
    if (m_DigestResult == TableDigest::Result::kUnreadable && m_pDigestCheck != nullptr &&
        !m_pDigestCheck->readCause().isNone()) {
        return m_pDigestCheck->readCause();
    }
    return Cause::reason(CauseKind::kDigest, m_DigestResult);
}

int32_t OpenTypeManager::loadSabunFile(const std::string& fontPath, const std::string& sabunPath,
                                       UpdateProgressCallback callback, void* userData,
                                       int32_t count, int32_t index) {
    const std::string sabunName = PathTool::lastPathComponent(sabunPath);
    if (reportProgress(callback, userData, count, index, 40, fontPath,
                       Message(MessageId::kOpening, {sabunName}))) {
        return kUpdateStopped;
    }
    m_pSabunObject = std::make_unique<MakeSabunData>();
    if (!m_pSabunObject->loadSabunData(sabunPath)) {
        const MakeSabunData& sabun = *m_pSabunObject;
        const int32_t record = sabun.getFailedRecord();
        char tag[5] = {0, 0, 0, 0, 0};
        if (record >= 0 && record < sabun.recordCount()) {
            sabun.recordAt(record).getTagName(tag);
        }
        refuse(sabun.getLoadReason() == MakeSabunData::Reason::kUnreadable
                   ? sabun.getReadCause()
                   : Cause::reason(CauseKind::kSabunLoad, sabun.getLoadReason()),
               tag[0] != 0 ? tag : nullptr, record);
        return failedAt(kUpdateErrorSabun, UpdateStep::ReadSabun);
    }
    if (reportProgress(callback, userData, count, index, 55, fontPath,
                       Message(MessageId::kReading, {sabunName}))) {
        return kUpdateStopped;
    }
    return kUpdateOK;
}

bool OpenTypeManager::planNewFont(std::vector<TablePlan>& plan) {
    const _UPDATE_HEADER header = m_pSabunObject->getUpdateHeader();
    const size_t numTables = m_sfntHead.numTables;
    // The sabun file must describe every table of this font, and the new
    // header and directory must fit in the new image. A smaller tagNum would
    // leave empty directory entries in a font reported as revised.
    if (m_pReadData.empty() || header.tagNum != numTables || m_TagArray.size() != numTables ||
        header.font_length > static_cast<uint32_t>(INT32_MAX - 3) ||
        header.font_length < kSfntHeaderSize + kTableDirectoryEntrySize * numTables) {
        return refuse(Cause::reason(CauseKind::kAssembly, 0));
    }
    m_WriteLength = header.font_length;

    // Which installed table each record rebuilds, and where the new tables
    // go.
    plan.reserve(numTables);
    std::vector<bool> planned(m_TagArray.size(), false);
    std::vector<TableLayout::Range> ranges;
    ranges.reserve(numTables);
    for (int32_t n = 0; n < header.tagNum; ++n) {
        const SabunTagObject* record = m_pSabunObject->getSabunTagTableNum(n);
        if (record == nullptr) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0));
        }
        char tagName[5] = {0, 0, 0, 0, 0};
        record->getTagName(tagName);
        TagObj* table = getTagObjectName(tagName);
        if (table == nullptr) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0), tagName);
        }
        size_t position = 0;
        while (m_TagArray[position].get() != table) {
            ++position;
        }
        // Each installed table is rebuilt once: a second record naming the
        // same table would leave another one without its new bytes.
        if (planned[position]) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0), tagName);
        }
        planned[position] = true;
        const _UPDATE_TAG_TABLE placement = record->getUpdateTagTable();
        plan.push_back(
            TablePlan{record, table, placement.up_dataOffset, placement.up_datalength, {}});
        ranges.push_back(TableLayout::Range{placement.up_dataOffset, placement.up_datalength});
    }
    size_t faultAt = SIZE_MAX;
    if (const TableLayout::Fault fault =
            TableLayout::check(ranges, numTables, m_WriteLength, true, &faultAt);
        fault != TableLayout::Fault::kNone) {
        return refuse(Cause::reason(CauseKind::kLayout, fault),
                      faultAt < plan.size() ? plan[faultAt].table->tagName() : nullptr);
    }
    // What the two files can really produce. A changed table must be made
    // whole by its own instructions (the maker writes every byte of it), so
    // no claimed length is left to the zeros of the room; and the font can
    // be no longer than the installed font and the sabun file together, so
    // that copies taking the same installed bytes over and over cannot make
    // it either. A header that claims more is refused here, before the image
    // is allocated, with or without a digest file beside the sabun file.
    if (uint64_t{m_WriteLength} > uint64_t(m_fileLength) + m_pSabunObject->fileLength()) {
        return refuse(Cause::reason(CauseKind::kLayout, TableLayout::Fault::kFontLength));
    }
    for (const TablePlan& entry : plan) {
        bool bCoversWhole = false;
        if (entry.record->isUpdateFlag() &&
            (!entry.table->instructionsFit(*entry.record, &bCoversWhole) || !bCoversWhole)) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0), entry.table->tagName());
        }
    }
    return true;
}

bool OpenTypeManager::buildNewTables(std::vector<TablePlan>& plan) {
    // The installed font's pages that the load's checksum check read stay
    // mapped: the write takes most of them again, and nothing is allocated
    // beside them for the new font.
    // Room for the whole new font, zero, of which only the pages written
    // are ever taken: the header and directory, head and name (which the
    // serial number and the checksum adjustment change), and a table whose
    // instructions overlap or leave bytes to the zeros. Every other table
    // is written from where its bytes lie, and summed there.
    if (Status reserved = m_pPlatform->reserveImage(
            m_pWriteData, static_cast<size_t>(CommonTool::roundUp4(m_WriteLength)));
        !reserved) {
        return refuse(reserved.cause());
    }
    uint8_t* image = m_pWriteData.data();
    for (TablePlan& entry : plan) {
        const bool bPatched = std::strcmp(entry.table->tagName(), "head") == 0 ||
                              std::strcmp(entry.table->tagName(), "name") == 0;
        if (!bPatched && entry.table->gatherUpdateTagObject(*entry.record, m_bChecksumsVerified,
                                                            entry.pieces)) {
            continue;
        }
        if (!entry.table->createUpdateTagObject(*entry.record, image + entry.offset,
                                                CommonTool::roundUp4(entry.length))) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0), entry.table->tagName());
        }
        entry.pieces.clear();
        if (entry.length > 0) {
            entry.pieces.push_back(Platform::ByteRun{image + entry.offset, entry.length});
        }
    }
    // Each table's runs by its index in the new directory, for the digest
    // and the image check.
    m_TableRuns.assign(plan.size(), {});
    for (TablePlan& entry : plan) {
        const auto position = static_cast<size_t>(entry.table->getTableNum());
        if (position >= m_TableRuns.size()) {
            return refuse(Cause::reason(CauseKind::kAssembly, 0), entry.table->tagName());
        }
        m_TableRuns[position] = entry.pieces;
    }
    return true;
}

void OpenTypeManager::collectWriteRuns(const std::vector<TablePlan>& plan) {
    // The bytes no table covers (the pads, and gaps the layout allows) are
    // zeros.
    static const uint8_t kZeros[64 * 1024] = {};
    auto addZeros = [this](uint64_t count) {
        while (count > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros));
            m_WriteRuns.push_back(Platform::ByteRun{kZeros, n});
            count -= n;
        }
    };
    std::vector<const TablePlan*> order;
    order.reserve(plan.size());
    for (const TablePlan& entry : plan) {
        if (entry.length > 0) {
            order.push_back(&entry);
        }
    }
    std::sort(order.begin(), order.end(),
              [](const TablePlan* a, const TablePlan* b) { return a->offset < b->offset; });
    const size_t directoryEnd =
        kSfntHeaderSize + kTableDirectoryEntrySize * size_t{m_sfntHead.numTables};
    m_WriteRuns.clear();
    m_WriteRuns.push_back(Platform::ByteRun{m_pWriteData.data(), directoryEnd});
    uint64_t at = directoryEnd;
    for (const TablePlan* entry : order) {
        addZeros(entry->offset - at);
        m_WriteRuns.insert(m_WriteRuns.end(), entry->pieces.begin(), entry->pieces.end());
        at = uint64_t{entry->offset} + entry->length;
    }
    if (m_WriteLength > at) {
        addZeros(m_WriteLength - at);
    }
}

void OpenTypeManager::writeNewDirectory(const std::vector<TablePlan>& plan) {
    uint8_t* image = m_pWriteData.data();
    SfntView::encodeHeader(image, m_sfntHead);
    for (const TablePlan& entry : plan) {
        const size_t index = static_cast<size_t>(entry.table->getTableNum());
        SfntView::encodeEntry(image + kSfntHeaderSize + kTableDirectoryEntrySize * index,
                              entry.table->getNewTableList());
    }
}

int32_t OpenTypeManager::buildWriteImage(const std::string& fontPath,
                                         const std::string& sabunPath,
                                         UpdateProgressCallback callback, void* userData,
                                         int32_t count, int32_t index) {
    m_Failure = Failure();
    m_Failure.path = fontPath;
    int32_t result = loadSabunFile(fontPath, sabunPath, callback, userData, count, index);
    if (result != kUpdateOK) {
        return result == kUpdateStopped ? failedAt(result, UpdateStep::None) : result;
    }
    // The whole layout is checked before anything is allocated for the new
    // font, so that a sabun file cannot make us hold what it merely claims.
    std::vector<TablePlan> plan;
    bool bPlanned = false;
    try {
        bPlanned = planNewFont(plan);
    } catch (const std::bad_alloc&) {
        bPlanned = refuse(Cause::refused(ENOMEM, "malloc"));
    }
    bool bBuilt = false;
    try {
        bBuilt = bPlanned && buildNewTables(plan);
    } catch (const std::bad_alloc&) {
        bBuilt = refuse(Cause::refused(ENOMEM, "malloc"));
    }
    if (!bBuilt) {
        return failedAt(kUpdateErrorFont, UpdateStep::Assemble);
    }
    if (!checkTableDigest(sabunPath)) {
        refuse(digestCause());
        return failedAt(kUpdateErrorFont, UpdateStep::Assemble);
    }
    writeNewDirectory(plan);

    // From here the pieces of a digest file of version 2 are hashed on other
    // threads; a step that ends the assembly first still gives what the
    // check would have given before it.
    result = changeSerialNumber(fontPath, m_sfntHead, callback, userData, count, index);
    if (result != kUpdateOK) {
        if (result == kUpdateErrorSerial) {
            refuse(Cause::reason(CauseKind::kSerial, 0), "name");
        } else if (result != kUpdateStopped) {
            refuse(Cause::reason(CauseKind::kAssembly, 0), "name");
        }
        return settleTableDigest(
            failedAt(result, result == kUpdateStopped ? UpdateStep::None : UpdateStep::Assemble));
    }
    result = setCheckSumAdjustment(fontPath, m_sfntHead, callback, userData, count, index);
    if (result != kUpdateOK) {
        if (result != kUpdateStopped) {
            refuse(Cause::reason(CauseKind::kAssembly, 0), "head");
        }
        return settleTableDigest(
            failedAt(result, result == kUpdateStopped ? UpdateStep::None : UpdateStep::Assemble));
    }
    try {
        collectWriteRuns(plan);
    } catch (const std::bad_alloc&) {
        refuse(Cause::refused(ENOMEM, "malloc"));
        return settleTableDigest(failedAt(kUpdateErrorFont, UpdateStep::Assemble));
    }
    // A sabun file applied to a font it was not made for (another revision
    // that passed the identity check, a damaged copy) can lay out bytes that
    // no reader accepts; such a font is never written. The check reads the
    // tables where they lie, as they will be written.
    FontImageCheck::Reason unsound = FontImageCheck::Reason::kSound;
    if (!FontImageCheck::isSoundFont(m_pWriteData.data(), m_WriteLength, m_TableRuns, &unsound)) {
        refuse(Cause::reason(CauseKind::kSoundness, unsound));
        return settleTableDigest(failedAt(kUpdateErrorFont, UpdateStep::Assemble));
    }
    return kUpdateOK;
}

int32_t OpenTypeManager::creatFontFileDiff(const std::string& fontPath,
                                           const std::string& sabunPath,
                                           const std::string& tempPath,
                                           UpdateProgressCallback callback, void* userData,
                                           int32_t count, int32_t index) {
    ReleaseOnReturn release([this] { releaseNewFont(); });
    const int32_t result = buildWriteImage(fontPath, sabunPath, callback, userData, count, index);
    if (result != kUpdateOK) {
        return result;
    }
    const Message message2(MessageId::kWriting, {PathTool::lastPathComponent(sabunPath)});
    if (reportProgress(callback, userData, count, index, 90, fontPath, message2)) {
        return settleTableDigest(failedAt(kUpdateStopped, UpdateStep::None));
    }
    if (!writeTemporaryFile(tempPath)) {
        return settleTableDigest(failedAt(kUpdateErrorWrite, UpdateStep::WriteTemporary));
    }
    // Written while its pieces were hashed: a font that does not match the
    // digest file goes before anyone uses it.
    if (!finishTableDigest()) {
        static_cast<void>(platform().removeFile(m_TemporaryPath));
        refuse(digestCause());
        return failedAt(kUpdateErrorFont, UpdateStep::Assemble);
    }
    m_VerifyCheckSum = writtenFileVerifySum();
    return kUpdateOK;
}

int32_t OpenTypeManager::assembleFontImage(const std::string& fontPath,
                                           const std::string& sabunPath,
                                           UpdateProgressCallback callback, void* userData,
                                           int32_t count, int32_t index,
                                           std::vector<uint8_t>& image, uint32_t& length) {
    ReleaseOnReturn release([this] { releaseNewFont(); });
    const int32_t result =
        settleTableDigest(buildWriteImage(fontPath, sabunPath, callback, userData, count, index));
    if (result != kUpdateOK) {
        return result;
    }
    m_VerifyCheckSum = writtenFileVerifySum();
    length = m_WriteLength;
    try {
        image.assign(static_cast<size_t>(CommonTool::roundUp4(m_WriteLength)), 0);
    } catch (const std::bad_alloc&) {
        refuse(Cause::refused(ENOMEM, "malloc"));
        return failedAt(kUpdateErrorFont, UpdateStep::Assemble);
    }
    size_t at = 0;
    for (const Platform::ByteRun& run : m_WriteRuns) {
        std::memcpy(image.data() + at, run.data, run.length);
        at += run.length;
    }
    return kUpdateOK;
}

void OpenTypeManager::releaseNewFont() {
    // The digest check's workers read the runs.
    m_pDigestCheck.reset();
    m_WriteRuns.clear();
    m_TableRuns.clear();
    m_pWriteData.release();
    // The insert data lie in the sabun file's bytes, which the new font was
    // written from.
    if (m_pSabunObject != nullptr) {
        m_pSabunObject->releaseInsertData();
    }
}
