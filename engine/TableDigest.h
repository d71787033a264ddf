// The digest file of a sabun file: beside it, under its name with ".sha256"
// added, one text line per table of the new font, in new directory order:
// the four tag bytes, a space, the SHA-256 of the table as the sabun file's
// instructions rebuild it (before the serial number and checkSumAdjustment
// are written) in 64 lower-case hex digits, and a line feed.
//
// The sabun format carries no check of its own; with a digest file beside
// it, a damaged sabun file can no longer rebuild a damaged font that is
// then reported as revised. A sabun file without one keeps working: only
// the structural checks apply to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OpenTypeManager;

class TableDigest {
  public:
    enum class Result {
        kNotChecked,  // no assembly has rebuilt the tables yet
        kAbsent,      // no digest file beside the sabun file
        kMatch,       // every rebuilt table matches its line
        kMismatch,    // a table's digest, tag or count differs
        kUnreadable,  // present, but not a regular file or it cannot be read
        kMalformed,   // read, but longer than any digest file or not in the format
    };

    // One table of the new font: its tag and its bytes.
    struct Table {
        char tag[4];
        const uint8_t* bytes;
        size_t length;
    };

    // The path of the digest file of the sabun file at `sabunPath`.
    static std::string digestPath(const std::string& sabunPath);

    // The digest file's text for the tables, in new directory order. False
    // when a digest cannot be computed.
    static bool format(const std::vector<Table>& tables, std::string& text);

    // Compares the tables, in new directory order, with the digest file
    // beside the sabun file.
    static Result check(const std::string& sabunPath, const std::vector<Table>& tables);
    // The tables `manager` has rebuilt into the new image (`length` bytes at
    // `image`), in new directory order; false when they do not make one new
    // table per directory index inside the image.
    static bool rebuiltTables(const OpenTypeManager& manager, const uint8_t* image, size_t length,
                              std::vector<Table>& tables);

    // A short English text of a result, for the tools.
    static const char* resultName(Result result);

    // The longest digest file: one line for each of 255 tables.
    static constexpr size_t kLineSize = 4 + 1 + 64 + 1;
    static constexpr size_t kMaxFileSize = 255 * kLineSize;
};
