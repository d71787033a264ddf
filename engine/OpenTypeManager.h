// The update engine for one installed font file: the loaded font image and
// its table records, the serial number, the assembly of the new font, the
// update job that replaces the installed file, and the identity check that
// the folder search runs on candidates.
//
// The definitions are spread over a few files by concern:
//   OpenTypeManager.cpp              load and lookup
//   OpenTypeManagerChecksum.cpp      head checksum, checkSumAdjustment, verification
//   OpenTypeManagerSerialNumber.cpp  serial number read and write
//   OpenTypeManagerAssembly.cpp      the new font image and the temporary file
//   OpenTypeManagerUpdate.cpp        the update job
//   OpenTypeManagerIdentity.cpp      the identity check
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Failure.h"
#include "base/Message.h"
#include "base/MessageRenderer.h"
#include "engine/OpenTypeObj.h"
#include "engine/OpenTypeTypes.h"
#include "engine/TableDigest.h"
#include "engine/TableDigestCheck.h"
#include "engine/TagObj.h"
#include "platform/MemoryBlock.h"
#include "platform/Platform.h"

class MakeSabunData;

class OpenTypeManager : public OpenTypeObj {
public:
    static constexpr int32_t kObjectType = 0;
    static constexpr size_t kSerialNumberSize = kNameBufferSize;
    using SerialNumber = std::array<char, kSerialNumberSize>;

    // An engine object works on the platform it is given (by default the
    // process's own) and on nothing it finds by itself.
    OpenTypeManager();
    explicit OpenTypeManager(Platform& platform);
    ~OpenTypeManager() override;
    Platform& platform() const { return *m_pPlatform; }

    // --- Font image ---------------------------------------------------------
    // Why the last load of the installed font (loadOpenTypeDiff or
    // loadInstalledFont) did not give kUpdateOK: the first rule it broke.
    enum class LoadReason {
        kNotLoaded,         // no load has run
        kLoaded,            // the load gave kUpdateOK
        kStopped,           // the progress callback asked to stop
        kUnreadable,        // the file cannot be read (or is longer than 2 GB)
        kNotCff,            // fewer than 12 bytes, or it does not start with "OTTO"
        kDirectoryOutside,  // the table directory runs past the end of the file
        kTagNotAccepted,    // a table a revisable font may not hold
        kTableOutside,      // a table runs past the end of the file
        kTableChecksum,     // a table's bytes do not sum to its directory checksum
        kNoSerialNumber,    // no readable Macintosh name ID 13 record
    };
    // Loads the installed font file; reports steps 10, 20 and 30. Returns
    // kUpdateOK, kUpdateErrorFont or kUpdateStopped.
    int32_t loadOpenTypeDiff(const std::string& path, UpdateProgressCallback callback,
                             void* userData, int32_t count, int32_t index);
    // Loads the installed font (steps 10 to 30) and reads its serial number
    // into m_SerialNumber: what every job does before the assembly. Returns
    // the load's result, or kUpdateErrorFont when there is no serial number.
    int32_t loadInstalledFont(const std::string& path, UpdateProgressCallback callback,
                              void* userData, int32_t count, int32_t index);
    // The same two, reading the font through a file the caller opened: the
    // update job loads, keeps the attributes of and replaces one and the same
    // file. `path` only names it in the progress messages; kNoFile is a file
    // that cannot be read.
    int32_t loadOpenTypeDiff(const Platform::FileHandle& file, const std::string& path,
                             UpdateProgressCallback callback, void* userData, int32_t count,
                             int32_t index);
    int32_t loadInstalledFont(const Platform::FileHandle& file, const std::string& path,
                              UpdateProgressCallback callback, void* userData, int32_t count,
                              int32_t index);
    // True when the four tag bytes name one of the tables a revisable font
    // may hold.
    static bool isAcceptedTag(const uint8_t* tag);
    // True when the bytes start an sfnt font with CFF outlines ("OTTO").
    // Fills `header` from the first 12 bytes whenever there are 12.
    bool checkOpenTypeHeader(const uint8_t* bytes, int32_t length, _sfntHeader& header) const;
    // The table record at a position of the directory order.
    TagObj* getTagObjectIndex(int32_t index) const;
    // The first table record whose tag equals the four-character text.
    TagObj* getTagObjectName(const char* tagName) const;
    int32_t tagObjectCount() const { return static_cast<int32_t>(m_TagArray.size()); }
    LoadReason getLoadReason() const { return m_LoadReason; }
    // The directory entry the load failed at (kTagNotAccepted,
    // kTableOutside, kTableChecksum); -1 for the other reasons.
    int32_t getLoadFailedEntry() const { return m_LoadFailedEntry; }
    // That entry's tag, zero-terminated; empty for the other reasons.
    const char* getLoadFailedTag() const { return m_LoadFailedTag; }
    // A short English text of a reason, for the tools.
    static const char* loadReasonName(LoadReason reason);

    // --- Checksums ----------------------------------------------------------
    // Recomputes the head checksum and checkSumAdjustment of the new image;
    // reports step 75. Returns kUpdateOK, kUpdateErrorFont or kUpdateStopped.
    int32_t setCheckSumAdjustment(const std::string& fontPath, _sfntHeader header,
                                  UpdateProgressCallback callback, void* userData, int32_t count,
                                  int32_t index);
    // True when the file's verification sum equals `expected`.
    bool compareFontData(const std::string& path, uint32_t expected) const;

    // --- Serial number ------------------------------------------------------
    // Copies the installed font's serial-number string (Macintosh name ID 13)
    // into a zero-filled 255-byte destination.
    bool getSerialNumber(SerialNumber& destination) const;
    // Writes m_SerialNumber into every name ID 13 record of the new image;
    // reports step 65. Returns kUpdateOK, kUpdateErrorFont, kUpdateStopped or
    // kUpdateErrorSerial.
    int32_t changeSerialNumber(const std::string& fontPath, _sfntHeader header,
                               UpdateProgressCallback callback, void* userData, int32_t count,
                               int32_t index);

    // --- Assembly -----------------------------------------------------------
    // Builds the new font from the sabun file and writes it to `tempPath`;
    // reports steps 40, 55, 65, 75 and 90.
    int32_t creatFontFileDiff(const std::string& fontPath, const std::string& sabunPath,
                              const std::string& tempPath, UpdateProgressCallback callback,
                              void* userData, int32_t count, int32_t index);
    // The permission bits (less the umask) of the file creatFontFileDiff
    // creates: 0600 for the update job's temporary file, which only this
    // process reads again; `sabun apply` asks for 0666, as any program that
    // makes a file for its user.
    void setNewFilePermissions(uint32_t permissions) { m_NewFilePermissions = permissions; }

    // --- Update job ---------------------------------------------------------
    // Revises the installed font file in place from the sabun file of
    // `entry` (nullptr: the font has none, and the job gives 2 once the font
    // is loaded); reports steps 10 to 100.
    int32_t updateOpenTypeDiff(const std::string& path, const UpdateSourceEntry* entry,
                               UpdateProgressCallback callback, void* userData, int32_t count,
                               int32_t index);
    // The same job with the entry the discovery controller's catalogue has
    // for `path` (FontCheckCtrl::getUpdateFontPath). Defined beside the
    // controller (discovery/OpenTypeManagerCatalogue.cpp), so that the engine
    // itself holds no lookup.
    int32_t updateOpenTypeDiff(const std::string& path, UpdateProgressCallback callback,
                               void* userData, int32_t count, int32_t index);
    // Whether this process passes the job's may-delete test for the
    // installed font at `path`, opened as the job opens it. False when it
    // cannot be opened.
    static bool mayReplaceInstalledFont(Platform& platform, const std::string& path);
    // What went wrong in the last load, assembly or update job of this
    // object: its result code, step, cause (the errno of the call that
    // failed, or the engine's own reason: a damaged table, a sabun file that
    // does not load, a layout fault, a digest mismatch, ...) and object (the
    // font's path, the table's tag and directory entry, the sabun record).
    // Result 0 after a success; a stop gives its code with step None.
    const Failure& failure() const { return m_Failure; }
    // Whether the job, as root, would refuse to follow the link that the
    // installed font at `path` is: its target lies where the search does not
    // go, or the link belongs to a user other than the target's owner.
    static bool refusesInstalledLink(Platform& platform, const std::string& path);

    // --- Identity check -----------------------------------------------------
    bool checkOpenTypeVersion(const std::string& path, const UpdateSourceEntry& entry) const;
    // Whether the font at `path` is the entry's font, whole enough to name
    // itself, at a revision past the one its sabun file revises: a run has
    // revised it already. A damaged or foreign file is not.
    bool isRevisedPast(const std::string& path, const UpdateSourceEntry& entry) const;
    // Why a candidate is or is not to be revised with an entry: the identity
    // check's own decision (accepted exactly when checkOpenTypeVersion is
    // true), with the first rule it broke, in the order the check reads.
    enum class IdentityReason : int32_t {
        kAccepted,          // to be revised with this entry
        kUnreadable,        // cannot be opened as a regular file, or is longer than 2 GB
        kNotCff,            // fewer than 12 bytes, or it does not start with "OTTO"
        kDirectoryOutside,  // the table directory runs past the end of the file
        kNoHead,            // no head table, or it runs past the end of the file
        kNewerRevision,     // its revision is above the one the sabun file revises
        kNoFullName,        // no readable Macintosh Roman English full name
        kOtherFont,         // its full name is not the one the sabun file revises
    };
    struct Identity {
        IdentityReason reason = IdentityReason::kUnreadable;
        // head.fontRevision, whenever a head table could be read: of the
        // head that fits the entry, else of the first one.
        std::optional<uint32_t> revision;
    };
    // The identity check of `path` against `entry`, telling why. Unlike
    // checkOpenTypeVersion it reads the full name also of a font whose
    // revision does not fit, so that a newer copy of the same font is told
    // apart from another font under the same file name.
    Identity identifyCandidate(const std::string& path, const UpdateSourceEntry& entry) const;
    // A short English text of a reason, for the tools.
    static const char* identityReasonName(IdentityReason reason);
    bool checkHeadTbleVersion(const uint8_t* record, const uint8_t* image, size_t length,
                              const UpdateSourceEntry& entry) const;
    bool checknameTblFontName(const uint8_t* record, const uint8_t* image, size_t length,
                              const UpdateSourceEntry& entry) const;

    // --- Accessors for the job, the tools and the tests ---------------------
    const SerialNumber& serialNumber() const { return m_SerialNumber; }
    void setSerialNumber(const SerialNumber& serial) { m_SerialNumber = serial; }
    uint32_t verifyCheckSum() const { return m_VerifyCheckSum; }
    _sfntHeader sfntHeader() const { return m_sfntHead; }
    const MakeSabunData* sabunObject() const { return m_pSabunObject.get(); }
    // What the digest file beside the sabun file said of the rebuilt tables
    // in the last assembly; kNotChecked until an assembly rebuilt them.
    TableDigest::Result getDigestResult() const { return m_DigestResult; }
    // Asks the next assembly to keep the digest file's text of the tables
    // it rebuilds (before the serial number and checkSumAdjustment are
    // written): what `sabun make` writes beside a sabun file.
    void setKeepTableDigest(bool keep) { m_bKeepTableDigest = keep; }
    const std::string& rebuiltTableDigest() const { return m_RebuiltTableDigest; }
    // Builds the new font (steps 40 to 75) and, on kUpdateOK, hands the
    // caller its bytes in one image instead of writing a file; the caller
    // then owns it. `sabunPath` is loaded like in creatFontFileDiff.
    int32_t assembleFontImage(const std::string& fontPath, const std::string& sabunPath,
                              UpdateProgressCallback callback, void* userData, int32_t count,
                              int32_t index, std::vector<uint8_t>& image, uint32_t& length);

    // The renderer of the progress callback's texts, which arrive in the
    // program's language; the Japanese texts when none is handed in. It
    // must outlive the object.
    void setMessageRenderer(const MessageRenderer* renderer) { m_pRenderer = renderer; }

private:
    // The load: through `file` when given, else by path.
    int32_t loadFontImage(const Platform::FileHandle* file, const std::string& path,
                          UpdateProgressCallback callback, void* userData, int32_t count,
                          int32_t index);
    // After a load that gave kUpdateOK, reads the serial number into
    // m_SerialNumber.
    int32_t readSerialNumberAfterLoad(int32_t loadResult);
    // The failure of a load of the font at `path` that gave `result`, from
    // the load's reason and the cause of a read that failed.
    int32_t loadEnded(int32_t result, const std::string& path);
    // The assembly's failure: `result` at `step`, with the cause and object
    // noted by the refusal (refuse) or the call that failed.
    int32_t failedAt(int32_t result, UpdateStep step);
    // Notes why the assembly refuses: `cause`, with the table's tag (raw
    // bytes, nullptr: none) and the sabun record. False, for the refusal to
    // return.
    bool refuse(const Cause& cause, const char* tag = nullptr, int32_t record = -1);
    // The cause of the digest check's result m_DigestResult.
    Cause digestCause() const;
    // Writes the new image to the temporary file; for the update job, a name
    // taken by the time of the write gives the next free one (m_TemporaryPath
    // is where it went).
    bool writeTemporaryFile(const std::string& tempPath);
    // Calls the callback for one step, its texts rendered; true when it
    // asks to stop.
    bool reportProgress(UpdateProgressCallback callback, void* userData, int32_t count,
                        int32_t index, int32_t step, const std::string& fontPath,
                        const Message& message2) const;
    // One table of the new font as planned (OpenTypeManagerAssembly.cpp).
    struct TablePlan;
    // Rebuilds the new font (steps 40 to 75) into m_WriteRuns, in the steps
    // below.
    int32_t buildWriteImage(const std::string& fontPath, const std::string& sabunPath,
                            UpdateProgressCallback callback, void* userData, int32_t count,
                            int32_t index);
    // Loads the sabun file into m_pSabunObject (steps 40 and 55).
    int32_t loadSabunFile(const std::string& fontPath, const std::string& sabunPath,
                          UpdateProgressCallback callback, void* userData, int32_t count,
                          int32_t index);
    // Which installed table each record rebuilds and where it goes, and
    // m_WriteLength; false when the sabun file does not fit this font or
    // lays out a font that breaks the layout rule.
    bool planNewFont(std::vector<TablePlan>& plan);
    // Takes every new table: where its bytes lie, or built in place in the
    // new image (head, name and what must be built); fills m_TableRuns.
    bool buildNewTables(std::vector<TablePlan>& plan);
    // The new font in file order into m_WriteRuns.
    void collectWriteRuns(const std::vector<TablePlan>& plan);
    // Lets go of the new font's runs and image and of the sabun file's
    // insert data, once the font is written or refused.
    void releaseNewFont();
    // The new header and table directory.
    void writeNewDirectory(const std::vector<TablePlan>& plan);
    // The sum of every word of the new image (its zero pad included), from
    // its header, its directory and the table checksums the directory holds.
    uint32_t wholeFontSum(uint16_t numTables) const;
    // What the whole words of the written file sum to (its verification
    // sum), known without reading the image again: after the checksum
    // adjustment the padded image sums to the whole-font magic, so the
    // whole words sum to that less a last partial word.
    uint32_t writtenFileVerifySum() const;
    // Offset and length of the first new directory entry with `tag` among
    // the first numTables; false when there is none.
    // Once every table is rebuilt: false when the digest file beside the
    // sabun file is there and the rebuilt tables do not match it. The pieces
    // of a file of version 2 are then still being hashed, on worker threads,
    // while the steps after it go on (head and name, which they change,
    // excepted): finishTableDigest tells.
    bool checkTableDigest(const std::string& sabunPath);
    // Waits for the check checkTableDigest started: false when the digest
    // file is there and the rebuilt tables do not match it.
    bool finishTableDigest();
    // `result`, unless the tables do not match the digest file: then
    // kUpdateErrorFont, the result the check gives before any step after it.
    int32_t settleTableDigest(int32_t result);
    // The last 1 to 3 bytes of the new font (its length off a word) as the
    // start of a word padded with zeros; 0 when it ends on a word.
    uint32_t newFontPartialWord() const;
    bool findWriteTable(const char* tag, uint16_t numTables, uint32_t& offset,
                        uint32_t& length, size_t& entryOffset) const;

    // The installed font's bytes, read-only (mapped where the platform may).
    MemoryBlock m_pReadData;
    int32_t m_fileLength = 0;
    std::vector<std::unique_ptr<TagObj>> m_TagArray;
    SerialNumber m_SerialNumber{};
    std::unique_ptr<MakeSabunData> m_pSabunObject;
    // Room for the new font while it is assembled (m_WriteLength bytes and
    // the zero pad to a word), of which only the header and directory and
    // the tables built in place are ever written and so ever held.
    MemoryBlock m_pWriteData;
    uint32_t m_WriteLength = 0;
    // The new font as written: runs of the installed font, of the sabun
    // file, of m_pWriteData and of zeros, in file order; and each new
    // table's runs by its new directory index.
    std::vector<Platform::ByteRun> m_WriteRuns;
    std::vector<std::vector<Platform::ByteRun>> m_TableRuns;
    // Whether the last load found every installed table to sum to its
    // directory checksum.
    bool m_bChecksumsVerified = false;
    _sfntHeader m_sfntHead;
    uint32_t m_VerifyCheckSum = 0;
    TableDigest::Result m_DigestResult = TableDigest::Result::kNotChecked;
    bool m_bKeepTableDigest = false;
    std::string m_RebuiltTableDigest;
    LoadReason m_LoadReason = LoadReason::kNotLoaded;
    int32_t m_LoadFailedEntry = -1;
    char m_LoadFailedTag[5] = {0, 0, 0, 0, 0};
    // The update job's source of further temporary names (empty outside the
    // job) and the temporary file the assembly wrote.
    std::function<std::string()> m_NextTemporaryPath;
    std::string m_TemporaryPath;
    uint32_t m_NewFilePermissions = 0600;
    Failure m_Failure;
    Platform* m_pPlatform;
    const MessageRenderer* m_pRenderer = nullptr;
    // The digest check of the last assembly, whose workers read the new
    // font's runs: released before them.
    std::unique_ptr<TableDigestCheck> m_pDigestCheck;
};
