// The digest file of a sabun file: beside it, under its name with ".sha256"
// added. Two versions are read:
//
// Version 1, one text line per table of the new font, in new directory
// order: the four tag bytes, a space, the SHA-256 of the table as the sabun
// file's instructions rebuild it (before the serial number and
// checkSumAdjustment are written) in 64 lower-case hex digits, and a line
// feed.
//
// Version 2, what `sabun make` writes: a first line "version 2 piece N"
// (N the piece size in bytes, in decimal, a power of two from 64 KiB to
// 1 GiB; make writes 1 MiB), then for each table in new directory order one
// line of the same shape as version 1 per piece of N bytes of the table, in
// table order: the last piece holds what is left, and an empty table has
// one line, the SHA-256 of nothing. The pieces of one large table are then
// hashed on several processors at once, while the new font is written.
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
#pragma once

#include <array>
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
    // the sabun file, or built in place). `bChangesLater`: its bytes are
    // changed once the check has started (head and name, where the serial
    // number and the adjustment go), so they are hashed before it returns.
    struct Table {
        char tag[4];
        const uint8_t* bytes;
        size_t length;
        const std::vector<Platform::ByteRun>* runs = nullptr;
        bool bChangesLater = false;
    };

    static constexpr size_t kDigestSize = 32;
    using Digest = std::array<uint8_t, kDigestSize>;

    // One line of a digest file: the piece of `length` bytes at `offset` of
    // table `table` (an index into the tables), and the digest it must have.
    // `run` and `runStart`: the first of the table's runs that can hold the
    // piece's first byte, and where that run starts in the table (0 and 0
    // always do; findRuns gives the nearest).
    struct Piece {
        size_t table;
        uint64_t offset;
        uint64_t length;
        Digest expected;
        size_t run = 0;
        uint64_t runStart = 0;
    };

    // The path of the digest file of the sabun file at `sabunPath`.
    static std::string digestPath(const std::string& sabunPath);

    // The digest file's text for the tables, in new directory order: version
    // 2 in pieces of kPieceSize bytes. False when a digest cannot be
    // computed.
    static bool format(const std::vector<Table>& tables, std::string& text);
    // The same in version 1, one line per table.
    static bool formatWholeTables(const std::vector<Table>& tables, std::string& text);

    // Compares the tables, in new directory order, with the digest file
    // beside the sabun file, on this thread and as many others as help, on
    // the platform in use.
    static Result check(const std::string& sabunPath, const std::vector<Table>& tables);

    // The digest file beside the sabun file, read: kMatch when `text` holds
    // its bytes, kAbsent when there is none, kUnreadable when it is no
    // regular file or cannot be read, kMalformed when it is longer than any
    // digest file (which is never read). For kUnreadable, `readCause` (when
    // given) is the cause of the call that failed.
    static Result readFile(Platform& platform, const std::string& sabunPath, std::string& text,
                           Cause* readCause = nullptr);
    // Whether `text` starts with the first line of version 2.
    static bool isPieceVersion(const std::string& text);
    // The piece size of a text of version 2; false when its first line is
    // not in the format.
    static bool pieceSize(const std::string& text, uint64_t& size);
    // The version-2 text parsed against the tables: kMatch with the pieces
    // to hash in `pieces` when its lines name each piece of each table in
    // order; kMalformed when it is not in the format, kMismatch when its
    // piece size is allowed but its lines are not those of these tables.
    static Result parsePieces(const std::string& text, const std::vector<Table>& tables,
                              std::vector<Piece>& pieces);
    // The version-1 text compared with the tables, on this thread and up to
    // `threads` - 1 others, each hashing whole tables.
    static Result checkWholeTables(const std::string& text, const std::vector<Table>& tables,
                                   unsigned threads);

    // The SHA-256 of a piece of a table: from its bytes or over the runs that
    // hold them. False when it cannot be computed.
    static bool hashPiece(const Table& table, const Piece& piece, Digest& digest);
    // Sets each piece's first run, with one walk over each table's runs
    // (the pieces of a table in table order).
    static void findRuns(const std::vector<Table>& tables, std::vector<Piece>& pieces);

    // A short English text of a result, for the tools.
    static const char* resultName(Result result);

    // The piece size `sabun make` writes.
    static constexpr uint32_t kPieceSize = 1024 * 1024;
    // The piece sizes a file may state.
    static constexpr uint32_t kSmallestPiece = 64 * 1024;
    static constexpr uint32_t kLargestPiece = 1024 * 1024 * 1024;

    // The longest digest file of version 1: one line for each of 255 tables.
    static constexpr size_t kLineSize = 4 + 1 + 64 + 1;
    static constexpr size_t kMaxFileSize = 255 * kLineSize;
    // The longest of version 2: the first line, and the pieces of the
    // smallest size of a font of 2 GiB in 255 tables.
    static constexpr size_t kMaxHeadSize = 16 + 10 + 1;
    static constexpr size_t kMaxPiecesFileSize =
        kMaxHeadSize + (255 + (size_t{1} << 31) / kSmallestPiece) * kLineSize;
};
