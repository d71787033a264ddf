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
//
// What is hashed is every table of the new font, from the very runs that
// are then written (the installed font's bytes, the sabun file's and the
// few built in place), so the check covers each byte the file will hold but
// the serial-number slots, checkSumAdjustment and the head and name
// checksums, which the steps after it compute. No table is left out: a
// table carried unchanged from the installed font is known by the load to
// sum to its checksum, which proves the installed file intact, not that it
// is the revision the sabun file was made for; only its hash tells that.
// The cost is kept off the apply's time by hashing the tables on a few
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"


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

    // One table of the new font: its tag and its bytes, `length` of them at
    // `bytes` or, when `runs` is given, the runs in table order (where the
    // new font's bytes lie before it is written: in the installed font, in
    // the sabun file, or built in place).
    struct Table {
        char tag[4];
        const uint8_t* bytes;
        size_t length;
        const std::vector<Platform::ByteRun>* runs = nullptr;
    };

    // The path of the digest file of the sabun file at `sabunPath`.
    static std::string digestPath(const std::string& sabunPath);

    // The digest file's text for the tables, in new directory order. False
    // when a digest cannot be computed.
    static bool format(const std::vector<Table>& tables, std::string& text);

    // Compares the tables, in new directory order, with the digest file
    // beside the sabun file.
    static Result check(const std::string& sabunPath, const std::vector<Table>& tables);

    // A short English text of a result, for the tools.
    static const char* resultName(Result result);

    // The longest digest file: one line for each of 255 tables.
    static constexpr size_t kLineSize = 4 + 1 + 64 + 1;
    static constexpr size_t kMaxFileSize = 255 * kLineSize;
};
