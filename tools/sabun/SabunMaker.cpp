#include "tools/sabun/SabunMaker.h"

#include <cerrno>
#include <cstring>

#include "engine/MacintoshNameRecord.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableChecksum.h"
#include "engine/TableDigest.h"
#include "base/PathTool.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"
#include "tools/sabun/CopyMatcher.h"
#include "tools/sabun/SabunSelfCheck.h"
#include "engine/SfntView.h"
#include "tools/sabun/SfntFont.h"

namespace {

bool checkFont(const SfntFont& font, const char* which, std::string& error) {
    if (!font.isCff()) {
        error = std::string(which) + " is not an OpenType font with CFF outlines (no \"OTTO\")";
        return false;
    }
    for (const SfntFont::Table& table : font.tables()) {
        if (!OpenTypeManager::isAcceptedTag(reinterpret_cast<const uint8_t*>(table.tag))) {
            error = std::string(which) + " holds table '" + SfntFont::tagText(table.tag) +
                    "', which a revisable font may not hold";
            return false;
        }
    }
    return true;
}

// The first byte of NEW outside its header, directory and tables that is
// not zero: the engine builds the new font zero-filled, so such a byte
// cannot be carried.
bool findStrayByte(const SfntFont& font, size_t& at) {
    std::vector<bool> covered(font.length(), false);
    const size_t directoryEnd = SfntView(font.data(), font.length()).directoryEnd();
    std::fill(covered.begin(), covered.begin() + static_cast<ptrdiff_t>(directoryEnd), true);
    for (const SfntFont::Table& t : font.tables()) {
        std::fill(covered.begin() + t.offset, covered.begin() + t.offset + t.length, true);
    }
    for (size_t i = 0; i < font.length(); ++i) {
        if (!covered[i] && font.data()[i] != 0) {
            at = i;
            return true;
        }
    }
    return false;
}

// Writes the candidate sabun file to a new hidden file beside OUT
// (".OUT.check", or with a number after it when that name is taken) and
// tells its path.
bool writeCandidate(const std::string& outPath, const std::vector<uint8_t>& file,
                    std::string& candidatePath, std::string& error) {
    Platform& platform = Platform::instance();
    const std::string folder = PathTool::deletingLastPathComponent(outPath);
    const std::string name = '.' + PathTool::lastPathComponent(outPath) + ".check";
    for (int attempt = 0;; ++attempt) {
        const std::string path = PathTool::appendingPathComponent(
            folder.empty() ? "." : folder, name + (attempt == 0 ? "" : std::to_string(attempt)));
        bool bNameTaken = false;
        // Only this process reads the candidate, and only until it is removed.
        const Status created =
            platform.createNewFile(path, file.data(), file.size(), 0600, bNameTaken);
        if (created) {
            candidatePath = path;
            return true;
        }
        if (attempt >= 100 || !bNameTaken) {
            error = SabunWriter::cannot(FailureText::Access::Write, path, created) +
                    " (the file that is checked before " + outPath + " is written)";
            return false;
        }
    }
}

}  // namespace

bool SabunMaker::checkPair(const SfntFont& oldFont, const SfntFont& newFont, std::string& error) {
    if (!checkFont(oldFont, "OLD", error) || !checkFont(newFont, "NEW", error)) {
        return false;
    }
    // The engine refuses an installed font whose tables do not sum to their
    // checksums; a sabun file made from such an OLD would never apply.
    for (const SfntFont::Table& table : oldFont.tables()) {
        if (TableChecksum::ofTable(oldFont.tableData(table), table.length,
                                   std::memcmp(table.tag, "head", 4) == 0) !=
            table.checksum) {
            error = "OLD's table '" + SfntFont::tagText(table.tag) +
                    "' does not sum to its checksum: the font is damaged";
            return false;
        }
    }
    // The engine writes the installed font's own 12-byte header. (Fonts
    // with different table counts are told apart by their table sets.)
    if (oldFont.tables().size() == newFont.tables().size() &&
        std::memcmp(oldFont.header(), newFont.header(), 12) != 0) {
        error =
            "NEW's sfnt header (numTables, searchRange, entrySelector, rangeShift) differs "
            "from OLD's";
        return false;
    }
    if (!oldFont.hasHead() || !newFont.hasHead()) {
        error = "OLD and NEW must both have a head table";
        return false;
    }
    // The file names OLD's revision as the one it revises; a revised font
    // must carry a later one, or it would be accepted for revision again.
    if (newFont.fontRevision() <= oldFont.fontRevision()) {
        error = "NEW's head.fontRevision is not above OLD's";
        return false;
    }
    std::string fullName;
    if (oldFont.macintoshName(MacintoshNameRecord::kNameIdFullName, fullName) &&
        (fullName.find('\0') != std::string::npos || !TextCodec::isValidUtf8(fullName))) {
        error =
            "OLD's Macintosh full name is not UTF-8 text without zero bytes; the wizard "
            "would never match it";
        return false;
    }

    // The longest serial number the engine carries: its buffer less the
    // terminating zero.
    constexpr size_t kMaxSerialLength = OpenTypeManager::kSerialNumberSize - 1;
    constexpr uint16_t kSerialID = MacintoshNameRecord::kNameIdSerialNumber;
    std::string serial;
    if (!oldFont.macintoshName(kSerialID, serial) || serial.size() > kMaxSerialLength) {
        error = "OLD carries no serial number (a Macintosh (1,0,0) name ID 13 record of at most " +
                std::to_string(kMaxSerialLength) + " bytes)";
        return false;
    }
    serial = serial.substr(0, serial.find('\0'));  // the engine stops at the first zero byte
    bool bMacSerial = false;
    for (const SfntFont::NameRecord& r : newFont.nameRecords()) {
        if (r.nameID != kSerialID) {
            continue;
        }
        if (!r.bStringInTable) {
            error = "a name ID 13 record of NEW lies outside its name table";
            return false;
        }
        if (r.platformID == MacintoshNameRecord::kPlatformMacintosh) {
            bMacSerial = bMacSerial || MacintoshNameRecord::isRomanEnglish(r, kSerialID);
            if (r.length < serial.size()) {
                error = "NEW's Macintosh name ID 13 record holds " + std::to_string(r.length) +
                        " bytes, fewer than OLD's serial number (" + std::to_string(serial.size()) +
                        ")";
                return false;
            }
        } else if (r.length < 2 * serial.size()) {
            error = "NEW's name ID 13 record of platform " + std::to_string(r.platformID) +
                    " holds " + std::to_string(r.length) +
                    " bytes, fewer than twice the UTF-8 bytes of OLD's serial number (" +
                    std::to_string(2 * serial.size()) + ")";
            return false;
        }
    }
    // Without it the revised font would carry no serial number and could
    // never be revised again.
    if (!bMacSerial) {
        error = "NEW has no Macintosh (1,0,0) name ID 13 record for the serial number";
        return false;
    }
    size_t stray = 0;
    if (findStrayByte(newFont, stray)) {
        error = "NEW holds a non-zero byte outside its tables (at offset " + std::to_string(stray) +
                "), which a sabun file cannot carry";
        return false;
    }
    return true;
}

bool SabunMaker::makeDocument(const SfntFont& oldFont, const SfntFont& newFont, uint64_t createTime,
                              SabunDocument& document, std::string& error) {
    if (!SabunWriter::prepareDocument(oldFont, newFont, createTime, document, error)) {
        return false;
    }
    for (SabunRecord& record : document.records) {
        const SabunWriter::TablePair tables = SabunWriter::tablePair(oldFont, newFont, record);
        // Installed copies differ in their serial numbers, which sit in the
        // name table's string storage; with a serial of another length every
        // string after it, and the table's length, differ from OLD's. Copies
        // out of the installed name table (or passing it unchanged) would
        // then take the wrong bytes, so the name table always travels whole.
        const bool bName = std::memcmp(record.table.name, "name", 4) == 0;
        if (bName) {
            if (!SabunWriter::carryWhole(record, tables)) {
                error = "out of memory";
                return false;
            }
            continue;
        }
        if (tables.bSame) {
            continue;  // unchanged: sabunOffset 0
        }
        record.bBlock = true;
        if (!CopyMatcher::match(tables.oldData, tables.oldLength, tables.newData,
                                tables.newLength, record.copies, record.inserts)) {
            error = "out of memory";
            return false;
        }
    }
    return true;
}

SabunMaker::Summary SabunMaker::summarize(const SabunDocument& document) {
    Summary s;
    s.fileSize = SabunWriter::serializedSize(document);
    s.tables = static_cast<uint32_t>(document.records.size());
    for (const SabunRecord& r : document.records) {
        if (!r.bBlock) {
            continue;
        }
        ++s.changedTables;
        s.copies += r.copies.size();
        for (const auto& c : r.copies) {
            s.copiedBytes += c.src_length;
        }
        s.inserts += r.inserts.size();
        for (const auto& i : r.inserts) {
            s.carriedBytes += i.data.size();
        }
    }
    return s;
}

bool SabunMaker::make(const std::string& oldPath, const std::string& newPath,
                      const std::string& outPath, uint64_t createTime, Summary& summary,
                      std::string& error) {
    using Access = FailureText::Access;
    Platform& platform = Platform::instance();
    const std::string digestPath = TableDigest::digestPath(outPath);
    // Refused before any work; the files are still created exclusively.
    for (const std::string& path : {outPath, digestPath}) {
        if (platform.linkExists(path)) {
            error = FailureText(FailureText::Language::English)
                        .cannot(Access::Write, path, Cause::refused(EEXIST, "lstat")) +
                    " (sabun make never replaces a file)";
            return false;
        }
    }
    std::vector<uint8_t> file;
    {
        std::vector<uint8_t> oldBytes;
        std::vector<uint8_t> newBytes;
        if (!SabunWriter::readWholeFile(oldPath, oldBytes, error) ||
            !SabunWriter::readWholeFile(newPath, newBytes, error)) {
            return false;
        }
        SfntFont oldFont;
        SfntFont newFont;
        if (!SabunWriter::parsePair(oldBytes, newBytes, oldFont, newFont, error)) {
            return false;
        }
        SabunDocument document;
        if (!checkPair(oldFont, newFont, error) ||
            !makeDocument(oldFont, newFont, createTime, document, error)) {
            return false;
        }
        summary = summarize(document);
        if (!SabunWriter::serialize(document, file, error)) {
            return false;
        }
    }  // both fonts and the document are released before the engine runs

    // The engine loads the candidate from a file, which is removed again
    // whatever the check gives.
    std::string candidatePath;
    if (!writeCandidate(outPath, file, candidatePath, error)) {
        return false;
    }
    std::string digest;
    const bool bChecked = SabunSelfCheck::check(oldPath, newPath, candidatePath, error, &digest);
    static_cast<void>(platform.removeFile(candidatePath));
    if (!bChecked) {
        error = "self-check failed, nothing written: " + error;
        return false;
    }
    // The digest file first: without its sabun file nothing reads it.
    if (Status written =
            platform.writeNewFile(digestPath, reinterpret_cast<const uint8_t*>(digest.data()),
                                  digest.size(), SabunWriter::kNewFilePermissions);
        !written) {
        error = SabunWriter::cannot(Access::Write, digestPath, written);
        return false;
    }
    if (Status written = platform.writeNewFile(outPath, file.data(), file.size(),
                                               SabunWriter::kNewFilePermissions);
        !written) {
        error = SabunWriter::cannot(Access::Write, outPath, written);
        static_cast<void>(platform.removeFile(digestPath));
        return false;
    }
    return true;
}
