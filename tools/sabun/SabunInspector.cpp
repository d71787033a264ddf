/*
 * Prints a readable report on a sabun file and, when a font path is given, tries the file on that
 * font in memory. inspect reads the file, checks its first bytes, loads it, and prints the header,
 * the digest state, the records and the font check in that order. A file that fails to load still
 * gets its header printed if it is long enough, so the output may hold part of a report when the
 * result is false. The record listing works on the loaded data, while the digest lookup and the
 * trial apply go back to the disk by path.
 */
#include "tools/sabun/SabunInspector.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "discovery/FontCheckCtrl.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableDigest.h"
#include "base/PathTool.h"
#include "base/TextFormat.h"
#include "platform/Platform.h"
#include "sabun/MakeSabunData.h"
#include "tools/sabun/ResultText.h"
#include "tools/sabun/SabunWriter.h"
#include "tools/sabun/SfntFont.h"

namespace {

// Lists one row per table position from 0 to tagNum - 1, not one per record in file order. Records
// that no row shows, whether duplicates or out of range, are reported separately so that none goes
// unmentioned.
void printRecords(const MakeSabunData& data, std::ostream& out) {
    const _UPDATE_HEADER h = data.getUpdateHeader();
    out << "records in tablePos order:\n";
    out << "  pos  tag      new length  new offset  instructions\n";
    uint64_t totalCopied = 0;
    uint64_t totalCarried = 0;
    uint64_t totalCopies = 0;
    uint64_t totalInserts = 0;
    // Counts the records that claim each position. The index is not checked, so this relies on
    // tablePos staying within 0 to 255.
    std::vector<int> seen(256, 0);
    for (int32_t r = 0; r < data.recordCount(); ++r) {
        ++seen[data.recordAt(r).getUpdateTagTable().tablePos];
    }
    for (int32_t pos = 0; pos < h.tagNum; ++pos) {
        const SabunTagObject* record = data.getSabunTagTableNum(pos);
        char line[160];
        // A gap gets its own row and adds nothing to the totals; the remaining positions are still
        // listed.
        if (record == nullptr) {
            std::snprintf(line, sizeof line, "  %3d  (no record: apply refuses the file)\n", pos);
            out << line;
            continue;
        }
        char tag[5];
        record->getTagName(tag);
        const _UPDATE_TAG_TABLE t = record->getUpdateTagTable();
        std::string what;
        if (!record->isUpdateFlag()) {
            what = "unchanged";
        } else {
            // The sums are 64 bits wide because many 32-bit lengths are added. A source run used
            // by two copies counts twice, as this measures bytes written by copies and not
            // distinct bytes read.
            uint64_t copied = 0;
            for (int32_t c = 0; c < record->getOldCopyArraySize(); ++c) {
                copied += record->getOldTagObject(c).getOldFontStruct().src_length;
            }
            uint64_t carried = 0;
            for (int32_t k = 0; k < record->getNewCopyArraySize(); ++k) {
                carried += record->getNewTagObject(k).getNewStructFont().length;
            }
            totalCopied += copied;
            totalCarried += carried;
            totalCopies += static_cast<uint64_t>(record->getOldCopyArraySize());
            totalInserts += static_cast<uint64_t>(record->getNewCopyArraySize());
            what = std::to_string(record->getOldCopyArraySize()) + " copies (" +
                   std::to_string(copied) + " bytes copied), " +
                   std::to_string(record->getNewCopyArraySize()) + " inserts (" +
                   std::to_string(carried) + " bytes carried)";
        }
        // Six columns hold a four-letter tag with its quotes, such as 'head'. Only these short
        // columns go through the fixed buffer; the text in `what` is streamed separately, so its
        // length does not matter.
        std::snprintf(line, sizeof line, "  %3d  %-6s %11u %11u  ", pos,
                      ('\'' + SfntFont::tagText(tag) + '\'').c_str(), t.up_datalength,
                      t.up_dataOffset);
        out << line << what;
        // One of the records is the row itself, so three records with the same position print "2
        // more".
        if (seen[static_cast<size_t>(pos)] > 1) {
            out << " (" << seen[static_cast<size_t>(pos)] - 1
                << " more records with this tablePos are ignored)";
        }
        out << "\n";
    }
    // The loop above stops before tagNum and cannot show these records: with tagNum 9 it ends at
    // position 8, and a record with tablePos 9 appears only here.
    for (int32_t r = 0; r < data.recordCount(); ++r) {
        const _UPDATE_TAG_TABLE t = data.recordAt(r).getUpdateTagTable();
        if (t.tablePos >= h.tagNum) {
            out << "  record " << r << " has tablePos " << int{t.tablePos}
                << ", not below tagNum: it is never applied\n";
        }
    }
    out << "total: " << totalCopies << " copies (" << totalCopied << " bytes copied), "
        << totalInserts << " inserts (" << totalCarried << " bytes carried)\n";
}

void printFontCheck(const std::string& path, const std::string& fontPath, const MakeSabunData& data,
                    std::ostream& out) {
    const _UPDATE_HEADER h = data.getUpdateHeader();
    // The update source entry the wizard's catalogue makes of this file.
    const UpdateSourceEntry entry = FontCheckCtrl::sourceEntry(
        path, std::string_view(h.font_name, sizeof h.font_name), h.font_version);

    out << "installed font: " << fontPath << "\n";
    // Only the last path component is tested, so a folder name that holds the text does not count.
    // A failed name test adds a line and the checks go on.
    if (!FontCheckCtrl::isCataloguedName(PathTool::lastPathComponent(path))) {
        out << "  file names: the wizard only catalogues sabun files whose name holds \"K-FNT\"\n";
    }
    const std::string fontName = PathTool::lastPathComponent(fontPath);
    out << "  file names: the wizard revises fonts named \"" << entry.fontfile << "\""
        << (fontName == entry.fontfile ? " (this one is)" : "; this one is \"" + fontName + "\"")
        << "\n";
    // The verdict does not stop the report: a refused font still goes through the trial apply, and
    // the refusal is repeated after its result.
    OpenTypeManager checker;
    const bool bAccepted = checker.checkOpenTypeVersion(fontPath, entry);
    out << "  identity check: "
        << (bAccepted ? "accepted"
                      : "refused (its head.fontRevision is above the file's font_version, or its "
                        "Macintosh full name is not the file's font_name, or it cannot be read)")
        << "\n";

    // A second manager, separate from the checker, so that the digest result and the failure cause
    // printed below come from this trial alone.
    OpenTypeManager manager;
    int32_t result = manager.loadInstalledFont(fontPath, nullptr, nullptr, 1, 0);
    if (result == kUpdateOK) {
        std::vector<uint8_t> image;
        uint32_t length = 0;
        // The revised font is built in `image` and dropped at the end of the block; only the
        // result code is kept.
        result = manager.assembleFontImage(fontPath, path, nullptr, nullptr, 1, 0, image, length);
    }
    out << "  digest: " << TableDigest::resultName(manager.getDigestResult()) << "\n";
    // The third path is empty because the trial has no output file to name.
    out << "  apply: "
        << ResultText::line(result, manager, {fontPath, path, ""}, manager.failure().cause);
    if (!bAccepted) {
        // apply itself does not run the identity check.
        out << " (but the wizard never applies this file to this font)";
    }
    out << "\n";
}

}  // namespace

std::string SabunInspector::digestFileText(const std::string& sabunPath) {
    std::string text;
    const TableDigest::Result read = TableDigest::readFile(Platform::instance(), sabunPath, text);
    const std::string path = TableDigest::digestPath(sabunPath);
    uint64_t pieceSize = 0;
    // No font is involved here, so kMatch says only that the digest file was read, not that any
    // table agrees with it.
    switch (read) {
        case TableDigest::Result::kAbsent:
            return "none (the structural checks alone apply)";
        case TableDigest::Result::kMatch:
            if (!TableDigest::isPieceVersion(text)) {
                return path + " (version 1, one digest per table)";
            }
            // pieceSize is filled from the first line of the text, and its value is used only when
            // that line could be parsed.
            if (TableDigest::pieceSize(text, pieceSize)) {
                return path + " (version 2, pieces of " + std::to_string(pieceSize) + " bytes)";
            }
            return path + " (version 2, but its first line is not in the format)";
        case TableDigest::Result::kMalformed:
            return path + " (longer than any digest file)";
        default:
            return path + " (cannot be read)";
    }
}

std::string SabunInspector::timeText(uint64_t seconds) {
    using namespace std::chrono;
    // Beyond the calendar's range the number alone says enough.
    if (seconds > 253402300799ull) {
        return "after year 9999";
    }
    // The limit above is far below the largest int64_t, so the cast cannot overflow.
    const sys_seconds moment{std::chrono::seconds{static_cast<int64_t>(seconds)}};
    // Splits the time into whole days and the rest of the day. For 90061 seconds, floor gives day
    // 1, which is 1970-01-02, and the remaining 3661 seconds give 01:01:01.
    const sys_days day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> time{moment - day};
    // The year has at most four digits after the check above, so the text takes 23 characters and
    // a terminating zero.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", int{ymd.year()},
                  unsigned{ymd.month()}, unsigned{ymd.day()},
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

bool SabunInspector::inspect(const std::string& path, const std::string& fontPath,
                             std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> file;
    std::string error;
    if (!SabunWriter::readWholeFile(path, file, error)) {
        err << "sabun inspect: " << error << "\n";
        return false;
    }
    // The size is tested first, so memcmp does not run on a file too short to hold the magic.
    if (file.size() < kSabunQuickCheckSize ||
        std::memcmp(file.data() + sabunfile::kMagic, kSabunMagic, 4) != 0) {
        err << "sabun inspect: " << path << " is not a sabun file (it does not start with "
            << "\"SBDF\" and a 40-byte header)\n";
        return false;
    }
    MakeSabunData data;
    // The result is kept and not acted on yet, so that the header of a broken file can still be
    // shown below.
    const bool bLoaded = data.loadSabunBytes(file.data(), file.size());
    out << "sabun file: " << path << " (" << file.size() << " bytes)\n";
    if (file.size() >= kSabunHeaderSize) {
        const _UPDATE_HEADER h = data.getUpdateHeader();
        // Stops at the first zero or at the end of the field, so a name that fills the whole field
        // without a terminator is not read past its end.
        size_t nameLength = 0;
        while (nameLength < sizeof h.font_name && h.font_name[nameLength] != 0) {
            ++nameLength;
        }
        const uint64_t created = SabunWriter::decodeCreateTime(h.createtime);
        char version[16];
        // Zero-padded to eight hexadecimal digits; with the prefix and the terminating zero that
        // is 11 of the 16 bytes.
        std::snprintf(version, sizeof version, "0x%08X", h.font_version);
        out << "  font_name     " << "\"" << SfntFont::printableText(h.font_name, nameLength, "\"\\") << "\"" << "\n"
            << "  font_version  " << version << " (" << TextFormat::revision(h.font_version)
            << "; fonts at this revision or below are revised)\n"
            << "  font_length   " << h.font_length << "\n"
            << "  tagNum        " << int{h.tagNum} << "\n"
            << "  createtime    " << created << " (" << timeText(created) << ")\n";
    }
    // By now the header is already in `out`; the reason goes to `err`, and no records are listed
    // from data that did not load.
    if (!bLoaded) {
        err << "sabun inspect: " << path
            << " is a broken sabun file: " << FailureText(FailureText::Language::English).sabunLoadFailure(data) << "\n";
        return false;
    }
    // clear alone would keep the capacity, so shrink_to_fit asks for the memory back before the
    // trial apply reads the file again. `data` is still used afterwards and must not depend on
    // this buffer.
    file.clear();
    file.shrink_to_fit();
    out << "  digest file   " << digestFileText(path) << "\n";
    printRecords(data, out);
    // The outcome of the font check is only printed. A font that is refused or fails to apply
    // still leaves the result true, so the command exits with 0.
    if (!fontPath.empty()) {
        printFontCheck(path, fontPath, data, out);
    }
    return true;
}
