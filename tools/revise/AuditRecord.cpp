/*
 * Gathers what is known of each font in a run and sends it to the system journal. The calls have
 * an order: beforeRun notes every font's revision and whether its path is a link, then the run
 * changes the files, and afterRun pairs those notes by index with the run's outcomes and reads the
 * new revision and digest. A refused font skips these steps and gets its entry at once. Both ways
 * end in the same sending step, which composes an English message and the fields. A fact that
 * cannot be read is left out of the fields and does not stop the run.
 */
#include "tools/revise/AuditRecord.h"

#include <sys/uio.h>
#include <syslog.h>
// The entries say where they come from in fields of their own, not in the
// source file and line.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/ByteOrder.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "discovery/FailureText.h"
#include "discovery/UpdateRun.h"
#include "engine/SfntView.h"
#include "platform/Platform.h"
#include "tools/revise/CommandText.h"

namespace {

// No font comes near this; a bigger file is not read for the record.
constexpr uint64_t kLargestFont = uint64_t{1} << 30;
// 65536 bytes, the most that the digest reads at a time, so memory use does not grow with the
// font.
constexpr size_t kChunk = 1 << 16;

// An open regular file, closed at the end of the scope (by its handle).
class OpenFile {
  public:
    // `bFollowLink`: a font that was a link when the run began is revised
    // where the link leads, and read there. Any other font is read in its
    // folder, opened without following a link in any component, and not
    // through a link at its name: what another user swapped in after the
    // revision is not read as root.
    OpenFile(const std::string& path, bool bFollowLink) {
        Platform& platform = Platform::instance();
        bool bOpened = false;
        if (bFollowLink) {
            bOpened = static_cast<bool>(platform.openFileForReading(path, true, m_handle));
        } else {
            // A bare file name has no folder part and is looked up in the current folder. The file
            // is then opened relative to the folder's handle, so a folder swapped in at that path
            // afterwards has no effect.
            const std::string folderPath = PathTool::deletingLastPathComponent(path);
            Platform::FolderHandle folder = Platform::kNoFolder;
            Platform::FileIdentity identity;
            bOpened = platform.openFolderWithoutLinks(Platform::kNoFolder,
                                                      folderPath.empty() ? "." : folderPath,
                                                      folder) &&
                      platform.openFileIn(folder, PathTool::lastPathComponent(path), m_handle,
                                          identity);
        }
        // The size comes from the open handle, not from the path, and bounds all later reads.
        // After any failure here the size is 0 and isOpen() is false, which callers check before
        // they read.
        if (!bOpened || !platform.openFileSize(m_handle, m_size) || m_size > kLargestFont) {
            m_size = 0;
            m_bOpen = false;
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool isOpen() const { return m_bOpen; }
    uint64_t size() const { return m_size; }
    bool read(uint64_t offset, uint8_t* data, size_t length) const {
        // Comparing with what is left after `offset` avoids a sum that could wrap. With a size of
        // 100, offset 96 and length 4 pass (4 <= 4), length 5 fails, and offset 101 is stopped
        // before the subtraction could go below zero.
        return offset <= m_size && length <= m_size - offset &&
               Platform::instance().readFileAt(m_handle, offset, data, length);
    }

  private:
    Platform::FileHandle m_handle = Platform::kNoFile;
    uint64_t m_size = 0;
    bool m_bOpen = true;
};

// A uid as decimal digits, nothing else, within 32 bits (not the -1 that
// means none).
std::optional<uint32_t> parseUid(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // At most ten digits are taken, so the value stays at or below 9999999999 and cannot
        // overflow 64 bits. A sign or a space is refused like any other character that is not a
        // digit.
        if (*c < '0' || *c > '9' || c - text >= 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    // 4294967294 is the largest uid accepted; 4294967295 is -1 as an unsigned 32-bit number.
    if (value >= UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string orNone(const std::optional<std::string>& text) { return text ? *text : "?"; }

}  // namespace

// `mode` and `tell` are kept as pointers, so both must outlive the record.
AuditRecord::AuditRecord(const char* mode, std::ostream* tell, bool bJournal)
    : m_mode(mode),
      m_tell(tell),
      m_bJournal(bJournal),
      m_askingUser(askingUser(std::getenv("PKEXEC_UID"), std::getenv("SUDO_UID"),
                              static_cast<uint32_t>(::getuid()))) {}

uint32_t AuditRecord::askingUser(const char* pkexecUid, const char* sudoUid, uint32_t ownUid) {
    // A value that does not parse counts as missing. With "-1" from pkexec and "1000" from sudo
    // the answer is 1000; with neither usable it is `ownUid`.
    if (const std::optional<uint32_t> uid = parseUid(pkexecUid)) {
        return *uid;
    }
    if (const std::optional<uint32_t> uid = parseUid(sudoUid)) {
        return *uid;
    }
    return ownUid;
}

// Walks the table directory entry by entry and stops at the first `head`, so a large font costs
// only a few small reads. A bad header, a read past the end or a directory without `head` all give
// no value.
std::optional<std::string> AuditRecord::revisionOf(const std::string& path, bool bFollowLink) {
    const OpenFile file(path, bFollowLink);
    uint8_t header[kSfntHeaderSize];
    _sfntHeader decoded;
    if (!file.isOpen() || !file.read(0, header, sizeof header) ||
        !SfntView(header, sizeof header).readHeader(decoded)) {
        return std::nullopt;
    }
    for (uint16_t i = 0; i < decoded.numTables; ++i) {
        uint8_t record[kTableDirectoryEntrySize];
        uint8_t revision[sizeof(_HeadTableBytes::fontRevision)];
        // Entries lie one after another behind the header. With the 12-byte header and 16-byte
        // entries of the sfnt format, entry 2 starts at 12 + 2 * 16 = 44.
        if (!file.read(kSfntHeaderSize + uint64_t{i} * kTableDirectoryEntrySize, record,
                       sizeof record)) {
            return std::nullopt;
        }
        const _TableList table = SfntView::decodeEntry(record);
        // The table's offset comes from the file and may be any 32-bit value. It is widened to 64
        // bits before the field's place is added, so the sum cannot wrap to a small offset that
        // would pass the bounds check.
        if (std::memcmp(table.tag, "head", 4) == 0) {
            // Only the field itself is read, at its place in the table.
            if (!file.read(uint64_t{table.offset} + offsetof(_HeadTableBytes, fontRevision),
                           revision, sizeof revision)) {
                return std::nullopt;
            }
            return TextFormat::revision(be::load32(revision));
        }
    }
    return std::nullopt;
}

std::optional<std::string> AuditRecord::sha256Of(const std::string& path, bool bFollowLink) {
    const OpenFile file(path, bFollowLink);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!file.isOpen() || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> chunk(kChunk);
    // A file of 150000 bytes is hashed as 65536, 65536 and 18928 bytes. An empty file skips the
    // loop and gets the digest of no data.
    for (uint64_t at = 0; at < file.size();) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kChunk, file.size() - at));
        if (!file.read(at, chunk.data(), length) ||
            EVP_DigestUpdate(context.get(), chunk.data(), length) != 1) {
            return std::nullopt;
        }
        at += length;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
        return std::nullopt;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // The high half of the byte comes first: 0xAF becomes "af". The 32 bytes of a SHA-256 give
        // 64 characters.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

void AuditRecord::refused(const std::string& path, int32_t code) {
    Entry entry;
    entry.path = path;
    entry.oldRevision = revisionOf(path);
    entry.code = code;
    entry.causeText = "not among the fonts that the helper's own search finds";
    send(entry);
}

// Must be called before any font is changed, since the old revision cannot be read afterwards. The
// three lists share one index, so each font adds an element to both others even when its revision
// is unknown. Clearing them lets one record serve several runs.
void AuditRecord::beforeRun(const std::vector<std::string>& fonts) {
    m_fonts = fonts;
    m_oldRevisions.clear();
    m_wasLink.clear();
    for (const std::string& path : fonts) {
        m_oldRevisions.push_back(revisionOf(path));
        m_wasLink.push_back(Platform::instance().isSymbolicLink(path));
    }
}

// Expects the outcomes in the order of the fonts given to beforeRun. For Revised, Busy and
// NotAttempted it sends two entries: one with the new revision and digest, one with
// kUpdateErrorBusy, and nothing for the third font.
void AuditRecord::afterRun(const UpdateRun& run, int32_t code) {
    const CommandText english(CommandText::Language::English);
    const std::vector<UpdateRun::Outcome>& outcomes = run.outcomes();
    for (size_t i = 0; i < outcomes.size() && i < m_fonts.size(); ++i) {
        // A font another run revised is that run's to
        // record; one not attempted has nothing to record.
        const UpdateRun::Outcome outcome = outcomes[i];
        if (outcome == UpdateRun::Outcome::RevisedByOther ||
            outcome == UpdateRun::Outcome::NotAttempted) {
            continue;
        }
        Entry entry;
        entry.path = m_fonts[i];
        entry.oldRevision = i < m_oldRevisions.size() ? m_oldRevisions[i] : std::nullopt;
        if (outcome == UpdateRun::Outcome::Revised) {
            entry.bRevised = true;
            // The link state from before the run decides, not the present one, so a link put in
            // place of a plain file meanwhile is not followed.
            const bool bWasLink = i < m_wasLink.size() && m_wasLink[i];
            entry.newRevision = revisionOf(entry.path, bWasLink);
            entry.sha256 = sha256Of(entry.path, bWasLink);
        } else {
            // A font whose lock was held is busy, whatever ended the run.
            if (outcome == UpdateRun::Outcome::Busy) {
                entry.code = kUpdateErrorBusy;
                entry.failure = run.busyFailure(entry.path);
            } else {
                entry.code = code;
                entry.failure = run.failure();
            }
            entry.causeText = english.failureText().cause(entry.failure, entry.path,
                                            Platform::instance().temporaryDirectory(), true);
        }
        send(entry);
    }
}

void AuditRecord::send(const Entry& entry) {
    const CommandText english(CommandText::Language::English);
    std::string message;
    if (entry.bRevised) {
        message = "Revised " + entry.path + " (" + orNone(entry.oldRevision) + " -> " +
                  orNone(entry.newRevision) + ")";
    } else {
        message = "Failed to revise " + entry.path + ": result " + std::to_string(entry.code) +
                  " (" + english.resultMeaning(entry.code) + ")";
        if (!entry.causeText.empty()) {
            message += ": " + entry.causeText;
        }
        // Failures are told here before the journal is considered, so they reach the stream even
        // when bJournal is false.
        if (m_tell != nullptr) {
            *m_tell << "tokiwaza-revise: " << message << '\n';
            m_tell->flush();
        }
    }
    if (!m_bJournal) {
        return;
    }
    std::vector<std::string> fields = {
        std::string("MESSAGE_ID=") + (entry.bRevised ? kRevisedId : kFailedId),
        "MESSAGE=" + message,
        "PRIORITY=" + std::to_string(entry.bRevised ? LOG_NOTICE : LOG_ERR),
        "SYSLOG_IDENTIFIER=tokiwaza-revise",
        std::string("TOKIWAZA_MODE=") + m_mode,
        "TOKIWAZA_PATH=" + entry.path,
        "TOKIWAZA_RESULT=" + std::to_string(entry.code),
        "TOKIWAZA_ASKING_UID=" + std::to_string(m_askingUser),
    };
    // Facts that are not known get no field at all, so a search by field name finds only entries
    // that hold a value. The message text shows "?" for an unknown revision instead.
    if (entry.oldRevision) {
        fields.push_back("TOKIWAZA_OLD_REVISION=" + *entry.oldRevision);
    }
    if (entry.newRevision) {
        fields.push_back("TOKIWAZA_NEW_REVISION=" + *entry.newRevision);
    }
    if (entry.sha256) {
        fields.push_back("TOKIWAZA_SHA256=" + *entry.sha256);
    }
    if (!entry.causeText.empty()) {
        fields.push_back("TOKIWAZA_CAUSE=" + entry.causeText);
    }
    if (const char* step = FailureText::stepName(entry.failure.step)) {
        fields.push_back(std::string("TOKIWAZA_STEP=") + step);
    }
    if (const char* error = FailureText::errorName(entry.failure.cause.hasError() ? entry.failure.cause.error : 0)) {
        fields.push_back(std::string("TOKIWAZA_ERRNO=") + error);
    }
    // The parts point into the strings of `fields`, so they are built only after the last
    // push_back; growing the vector later could move the strings. Each part carries its length, so
    // a line break in a path or cause cannot start another field.
    std::vector<iovec> parts;
    for (std::string& field : fields) {
        parts.push_back(iovec{field.data(), field.size()});
    }
    // No journal socket: no record, and no failure of the run.
    (void)sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}
