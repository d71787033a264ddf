/*
 * Tests a candidate sabun file by applying it to OLD with the engine and comparing the resulting
 * image with NEW. The check runs the engine first, keeps the image and the serial number, and
 * reads NEW only after the manager is gone, to limit memory. The comparison is byte for byte,
 * except for table checksums, head's checkSumAdjustment and name ID 13 strings, which may rightly
 * differ. Those are masked out and each verified by its own rule, so a mask never leaves a byte
 * untested.
 */
#include "tools/sabun/SabunSelfCheck.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/ByteOrder.h"
#include "engine/OpenTypeManager.h"
#include "engine/TableChecksum.h"
#include "engine/TableDigest.h"
#include "platform/TextCodec.h"
#include "tools/sabun/ResultText.h"
#include "tools/sabun/SabunWriter.h"
#include "engine/SfntView.h"
#include "tools/sabun/SfntFont.h"

// Equal lengths are required first, because NEW's offsets are then used to index the image as
// well.
bool SabunSelfCheck::compareWithNew(const uint8_t* image, size_t length, const SfntFont& newFont,
                                    const std::string& serial, std::string& error) {
    if (length != newFont.length()) {
        error = "the new font has " + std::to_string(length) + " bytes, NEW " +
                std::to_string(newFont.length());
        return false;
    }
    const uint8_t* expected = newFont.data();
    std::vector<bool> skip(length, false);
    auto mask = [&](size_t at, size_t n) {
        for (size_t i = at; i < at + n && i < length; ++i) {
            skip[i] = true;
        }
    };
    const auto& tables = newFont.tables();
    // Entry i starts at 12 + 16 * i and its checksum is 4 bytes in, so entry 2 masks bytes 48 to
    // 51. This needs the tables in directory order.
    for (size_t i = 0; i < tables.size(); ++i) {
        // Recomputed checksums are checked below.
        mask(kSfntHeaderSize + kTableDirectoryEntrySize * i + offsetof(_TableDirectoryBytes, checksum),
             4);
    }
    const SfntFont::Table* head = newFont.findTable("head");
    // The adjustment field occupies bytes 8 to 11 of head, hence at least 12 bytes. Its value is
    // covered by the whole-font sum at the end.
    if (head == nullptr || head->length < 12) {
        error = "NEW has no head table to check";
        return false;
    }
    mask(head->offset + 8, 4);

    const auto wide = TextCodec::utf8ToUtf16(serial);
    for (const SfntFont::NameRecord& r : newFont.nameRecords()) {
        if (r.nameID != 13 || !r.bStringInTable) {
            continue;
        }
        mask(r.fileStart, r.length);
        // Starts as zeros, so a shorter serial must be padded with zeros: "AB12" in a 6-byte
        // record is expected as 41 42 31 32 00 00.
        std::vector<uint8_t> slot(r.length, 0);
        if (r.platformID == 1) {
            std::memcpy(slot.data(), serial.data(), std::min(serial.size(), slot.size()));
        } else if (wide) {
            // Other platforms hold big-endian UTF-16, so "A" becomes 00 41. Only whole units are
            // placed: a 5-byte record takes two and its last byte stays zero.
            for (size_t k = 0; k < wide->size() && 2 * k + 1 < slot.size(); ++k) {
                slot[2 * k] = static_cast<uint8_t>((*wide)[k] >> 8);
                slot[2 * k + 1] = static_cast<uint8_t>((*wide)[k]);
            }
        }
        if (r.length > 0 && std::memcmp(image + r.fileStart, slot.data(), r.length) != 0) {
            error = "a name ID 13 record (platform " + std::to_string(r.platformID) +
                    ") does not hold the installed serial number";
            return false;
        }
    }

    for (size_t i = 0; i < length; ++i) {
        if (!skip[i] && image[i] != expected[i]) {
            std::string where = "outside the tables";
            for (const SfntFont::Table& t : tables) {
                // Subtracting after the first test avoids adding offset and length, which could
                // overflow.
                if (i >= t.offset && i - t.offset < t.length) {
                    where = "in table '" + SfntFont::tagText(t.tag) + "'";
                    break;
                }
            }
            error =
                "the new font differs from NEW at offset " + std::to_string(i) + " (" + where + ")";
            return false;
        }
    }

    // Table checksums count the pad after each table as zero. They are taken
    // with the engine's own sum: the engine's load refuses every installed
    // font whose tables this sum does not match, and fonts made by other
    // tools pass that load (the interop tests), so a fault in it would not
    // stay hidden behind this check.
    const SfntView written(image, length);
    // The directory's offsets and lengths already matched NEW in the byte comparison, so NEW's
    // table positions are valid for the image. Only the stored checksum has to be read from the
    // image itself.
    for (size_t i = 0; i < tables.size(); ++i) {
        const SfntFont::Table& t = tables[i];
        const bool bHead = std::memcmp(t.tag, "head", 4) == 0;
        const uint32_t sum = TableChecksum::ofTable(image + t.offset, t.length, bHead);
        SfntView::Entry entry;
        if (!written.entry(i, entry) || sum != entry.table.checksum) {
            error = "the checksum of table '" + SfntFont::tagText(t.tag) + "' is wrong";
            return false;
        }
    }
    if (TableChecksum::ofTable(image, length) != TableChecksum::kWholeFontMagic) {
        error = "the whole font does not sum to 0xB1B0AFBA";
        return false;
    }
    return true;
}

// A null digestText skips the digests; otherwise it receives them on success of the engine run,
// even if the later comparison fails.
bool SabunSelfCheck::check(const std::string& oldPath, const std::string& newPath,
                           const std::string& sabunPath, std::string& error,
                           std::string* digestText) {
    std::vector<uint8_t> image;
    uint32_t length = 0;
    std::string serial;
    {
        OpenTypeManager manager;
        int32_t result = manager.loadOpenTypeDiff(oldPath, nullptr, nullptr, 1, 0);
        if (result != kUpdateOK) {
            error = "the engine does not load OLD (" + ResultText::line(result, manager) + ")";
            return false;
        }
        OpenTypeManager::SerialNumber number{};
        if (!manager.getSerialNumber(number)) {
            error = "the engine finds no serial number in OLD";
            return false;
        }
        // Must come before assembly, since the comparison expects OLD's serial number in the
        // rebuilt name records. The local copy ends at the first zero byte.
        manager.setSerialNumber(number);
        serial.assign(number.data());
        // Also set before assembly, because the digest text is taken from the tables rebuilt
        // there, while the manager still exists.
        manager.setKeepTableDigest(digestText != nullptr);
        result =
            manager.assembleFontImage(oldPath, sabunPath, nullptr, nullptr, 1, 0, image, length);
        if (result != kUpdateOK) {
            error = "applying it to OLD gives " + ResultText::line(result, manager);
            return false;
        }
        if (digestText != nullptr) {
            *digestText = manager.rebuiltTableDigest();
            // An empty text counts as a failure, so the caller never gets success with no digests.
            if (digestText->empty()) {
                error = "the digests of the rebuilt tables cannot be computed";
                return false;
            }
        }
    }  // the installed image and the rebuilt tables go before NEW is read

    std::vector<uint8_t> newBytes;
    if (!SabunWriter::readWholeFile(newPath, newBytes, error)) {
        return false;
    }
    SfntFont newFont;
    if (!newFont.parse(newBytes.data(), newBytes.size(), error)) {
        error = "NEW: " + error;
        return false;
    }
    // The buffer may be longer than the font; only the first length bytes are compared, so it must
    // hold at least that many.
    if (image.size() < length) {
        error = "the engine's image is shorter than its length";
        return false;
    }
    return compareWithNew(image.data(), length, newFont, serial, error);
}
