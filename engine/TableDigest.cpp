/*
 * Builds, reads and compares the SHA-256 digest texts of font tables. Building cuts the tables
 * into pieces, or takes each one whole, hashes them and appends one line per digest. For checking,
 * the text is loaded under a size limit, and its lines are then either parsed into pieces with
 * expected digests or compared with a freshly built text. Both ways hash through hashPiece, which
 * takes a table as one buffer or as a list of runs; findRuns can spare it the walk from the first
 * run. Tables only point at their bytes, which must stay valid and unchanged while they are
 * hashed.
 */
#include "engine/TableDigest.h"

// The SHA-256 functions of their own, not the EVP interface: the first EVP
// call loads OpenSSL's configuration and its default provider, which costs
// a run of apply more time (about 1.5 ms) and more memory (about 2.3 MiB)
// than hashing the pieces of a 16 MiB font on the processors beside the
// write. They hash with the same processor instructions (SHA-NI where
// there are); OpenSSL 3 marks them deprecated, not removed.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "base/HexText.h"
#include "engine/TableDigestCheck.h"
#include "platform/Platform.h"

namespace {

constexpr char kSuffix[] = ".sha256";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kPieceHead[] = "version 2 piece ";
// Less the terminating zero: 16 characters, the 16 that kMaxHeadSize counts.
constexpr size_t kPieceHeadSize = sizeof kPieceHead - 1;
constexpr size_t kDigestSize = TableDigest::kDigestSize;
using Digest = TableDigest::Digest;

// SHA-256 writes its result straight into a Digest, so the two sizes must agree.
static_assert(SHA256_DIGEST_LENGTH == kDigestSize);

bool sha256(const uint8_t* bytes, size_t length, Digest& digest) {
    // An empty table may have a null pointer; this byte gives the call a valid address from which
    // nothing is read.
    static const uint8_t kNothing = 0;
    return SHA256(length == 0 ? &kNothing : bytes, length, digest.data()) != nullptr;
}

// The number of pieces of `pieceSize` bytes of a table: an empty table has
// one, of nothing.
uint64_t pieceCount(uint64_t length, uint64_t pieceSize) {
    // Rounds up without adding to `length`, so nothing can overflow: in pieces of 65536 bytes, a
    // length of 65536 gives 1 and 65537 gives 2.
    return length == 0 ? 1 : (length - 1) / pieceSize + 1;
}

// Whether the `size` bytes at `text` + `at` are whole lines of a tag, a
// space, 64 lower-case hex digits and a line feed (at least one).
bool wellFormedLines(const std::string& text, size_t at) {
    // `at` must not exceed the text's size, or the subtraction wraps. The callers pass 0 or the
    // end that parsePieceHead found.
    const size_t size = text.size() - at;
    if (size == 0 || size % TableDigest::kLineSize != 0) {
        return false;
    }
    for (; at < text.size(); at += TableDigest::kLineSize) {
        // In a line the tag takes bytes 0 to 3, the space 4, the digits 5 to 68 and the line feed
        // 69. The tag bytes are not tested here; they are compared with the tables later.
        if (text[at + 4] != ' ' || text[at + TableDigest::kLineSize - 1] != '\n') {
            return false;
        }
        for (size_t k = 0; k < 2 * kDigestSize; ++k) {
            if (!HexText::isLowerHexDigit(text[at + 5 + k])) {
                return false;
            }
        }
    }
    return true;
}

// Takes only the digits wellFormedLines lets through, 0 to 9 and a to f: 'c' gives 12.
uint8_t hexValue(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

void appendLine(std::string& text, const char* tag, const Digest& digest) {
    // The tag has no terminating zero, so its length is given.
    text.append(tag, 4);
    text.push_back(' ');
    for (uint8_t byte : digest) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 15]);
    }
    text.push_back('\n');
}

// The piece size of a version-2 first line at the start of `text`, and the
// offset of the line after it; false when the line is not in its format.
bool parsePieceHead(const std::string& text, uint64_t& pieceSize, size_t& end) {
    if (!TableDigest::isPieceVersion(text)) {
        return false;
    }
    size_t at = kPieceHeadSize;
    uint64_t value = 0;
    const size_t first = at;
    // Ten digits are enough for the largest piece, 1073741824, and too few to overflow 64 bits. An
    // eleventh digit is left standing where the line feed must be, and the line is refused.
    while (at < text.size() && at - first < 10 && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
    }
    // Without leading zeros each size has a single spelling. The last test passes only powers of
    // two: 65536 & 65535 is 0, but 98304 & 98303 is 65536.
    if (at == first || text[first] == '0' || at >= text.size() || text[at] != '\n' ||
        value < TableDigest::kSmallestPiece || value > TableDigest::kLargestPiece ||
        (value & (value - 1)) != 0) {
        return false;
    }
    pieceSize = value;
    end = at + 1;
    return true;
}

// The SHA-256 of every whole table, for version 1. A font's tables are
// hashed by a few threads at once, each taking the next table not yet taken
// (the largest, CFF, first). Small fonts, and a machine that cannot start a
// thread, are hashed on this thread alone.
bool hashTables(const std::vector<TableDigest::Table>& tables, std::vector<Digest>& digests,
                unsigned threads) {
    // Sized before any thread starts. Each thread then writes only the elements of the tables it
    // took, so the digests need no lock.
    digests.assign(tables.size(), {});
    std::vector<size_t> order(tables.size());
    size_t total = 0;
    for (size_t i = 0; i < tables.size(); ++i) {
        order[i] = i;
        total += tables[i].length;
    }
    // A large table begun last would keep one thread busy while the others had nothing left. Only
    // the order of the work changes: each digest still goes to its table's own index.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return tables[a].length > tables[b].length;
    });
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        // The atomic increment hands out each position once. A failure stops this thread only; the
        // others go on, and the result is false in the end.
        for (size_t k = next++; k < order.size(); k = next++) {
            const TableDigest::Table& table = tables[order[k]];
            const TableDigest::Piece whole{order[k], 0, table.length, {}};
            if (!TableDigest::hashPiece(table, whole, digests[order[k]])) {
                ok = false;
                return;
            }
        }
    };
    constexpr size_t kThreadedFrom = 1024 * 1024;
    std::vector<std::thread> helpers;
    if (total >= kThreadedFrom) {
        // The count includes this thread, so the loop below starts at 1 and a count of 0 or 1
        // starts no helper.
        const unsigned wanted =
            std::min<unsigned>({threads, static_cast<unsigned>(tables.size())});
        // An exception must not leave here: destroying a vector of joinable threads would end the
        // program. Helpers already started are joined below.
        try {
            for (unsigned t = 1; t < wanted; ++t) {
                helpers.emplace_back(work);
            }
        } catch (const std::exception&) {
            // Fewer helpers, or none: this thread hashes what is left.
        }
    }
    work();
    // The helpers use this function's locals by reference, so they must end before it returns;
    // `ok` is final only then.
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return ok;
}

}  // namespace

std::string TableDigest::digestPath(const std::string& sabunPath) {
    return sabunPath + kSuffix;
}

bool TableDigest::hashPiece(const Table& table, const Piece& piece, Digest& digest) {
    // Compared by subtraction, so that a large offset plus length cannot wrap: in a table of 100
    // bytes, a piece of 20 at 90 fails because 20 > 10.
    if (piece.offset > table.length || piece.length > table.length - piece.offset) {
        return false;
    }
    if (table.runs == nullptr) {
        return sha256(table.bytes + piece.offset, static_cast<size_t>(piece.length), digest);
    }
    const std::vector<Platform::ByteRun>& runs = *table.runs;
    // `run` may equal the number of runs, as findRuns leaves it for an empty table; the loop then
    // adds nothing and the digest is that of no bytes.
    if (piece.run > runs.size() || piece.runStart > piece.offset) {
        return false;
    }
    SHA256_CTX context;
    bool ok = SHA256_Init(&context) == 1;
    const uint64_t end = piece.offset + piece.length;
    uint64_t at = piece.runStart;
    for (size_t k = piece.run; ok && k < runs.size() && at < end; ++k) {
        const uint64_t runEnd = at + runs[k].length;
        // For a piece of 50 bytes at 100 over runs of 80 and 100 bytes, the first run ends at 80
        // and is passed over. The second covers 80 to 180, so its bytes 20 to 69 are hashed.
        if (runEnd > piece.offset) {
            const uint64_t from = std::max(at, piece.offset);
            const uint64_t to = std::min(runEnd, end);
            ok = SHA256_Update(&context, runs[k].data + (from - at),
                               static_cast<size_t>(to - from)) == 1;
        }
        at = runEnd;
    }
    return SHA256_Final(digest.data(), &context) == 1 && ok;
}

void TableDigest::findRuns(const std::vector<Table>& tables, std::vector<Piece>& pieces) {
    // No table has this index, so the first piece starts a new walk. The position is then kept
    // from piece to piece, and a table's runs are walked once however many pieces it has.
    size_t table = SIZE_MAX;
    size_t run = 0;
    uint64_t runStart = 0;
    for (Piece& piece : pieces) {
        if (piece.table != table) {
            table = piece.table;
            run = 0;
            runStart = 0;
        }
        const std::vector<Platform::ByteRun>* runs =
            table < tables.size() ? tables[table].runs : nullptr;
        if (runs == nullptr) {
            continue;
        }
        if (runStart > piece.offset) {
            // Out of table order: from the first run again.
            run = 0;
            runStart = 0;
        }
        // Runs that end at or before the piece are passed, empty ones too: with runs of 10, 0 and
        // 20 bytes, a piece at 10 gets run 2, which starts at 10.
        while (run < runs->size() && runStart + (*runs)[run].length <= piece.offset) {
            runStart += (*runs)[run].length;
            ++run;
        }
        piece.run = run;
        piece.runStart = runStart;
    }
}

bool TableDigest::formatWholeTables(const std::vector<Table>& tables, std::string& text) {
    text.clear();
    std::vector<Digest> digests;
    try {
        text.reserve(tables.size() * kLineSize);
        // Nothing is appended before all digests exist, so a false return leaves `text` empty.
        if (!hashTables(tables, digests, Platform::instance().usableProcessors())) {
            return false;
        }
        for (size_t i = 0; i < tables.size(); ++i) {
            appendLine(text, tables[i].tag, digests[i]);
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return false;
    }
    return true;
}

bool TableDigest::format(const std::vector<Table>& tables, std::string& text) {
    text.clear();
    try {
        std::vector<Piece> pieces;
        for (size_t i = 0; i < tables.size(); ++i) {
            const uint64_t count = pieceCount(tables[i].length, kPieceSize);
            for (uint64_t k = 0; k < count; ++k) {
                const uint64_t offset = k * kPieceSize;
                // A table of 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, an empty table one of
                // length 0. The expected digest stays zero, as it is not used when building.
                pieces.push_back(Piece{
                    i, offset, std::min<uint64_t>(kPieceSize, tables[i].length - offset), {}});
            }
        }
        std::vector<Digest> digests;
        if (!TableDigestCheck::hashPieces(tables, pieces, digests,
                                          Platform::instance().usableProcessors())) {
            return false;
        }
        text = kPieceHead + std::to_string(kPieceSize) + "\n";
        text.reserve(text.size() + pieces.size() * kLineSize);
        // The lines follow the order of `pieces`, which is table by table and by offset;
        // parsePieces relies on that order. digests[k] must belong to pieces[k].
        for (size_t k = 0; k < pieces.size(); ++k) {
            appendLine(text, tables[pieces[k].table].tag, digests[k]);
        }
    } catch (const std::bad_alloc&) {
        text.clear();
        return false;
    }
    return true;
}

TableDigest::Result TableDigest::readFile(Platform& platform, const std::string& sabunPath,
                                          std::string& text, Cause* readCause) {
    const std::string path = digestPath(sabunPath);
    // Only this test gives kAbsent. A digest file that exists but fails in a later step is
    // reported as such and not taken for a missing one.
    if (!platform.linkExists(path)) {
        return Result::kAbsent;
    }
    const auto unreadable = [readCause](const Status& failed) {
        if (readCause != nullptr) {
            *readCause = failed.cause();
        }
        return Result::kUnreadable;
    };
    Platform::FileHandle file = Platform::kNoFile;
    if (Status opened = platform.openFileForReading(path, true, file); !opened) {
        return unreadable(opened);
    }
    uint64_t size = 0;
    if (Status sized = platform.openFileSize(file, size); !sized) {
        return unreadable(sized);
    }
    // Tested before the allocation, so an oversized file takes no memory. The limit is 27 + (255 +
    // 32768) x 70 = 2311637 bytes.
    if (size > kMaxPiecesFileSize) {
        return Result::kMalformed;
    }
    try {
        text.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        // Lack of memory is turned into a failed Status, so that the caller gets a cause for it
        // too.
        return unreadable(Status::refused(ENOMEM, "malloc"));
    }
    // An empty file is no error here and gives an empty text; it is refused later, because
    // wellFormedLines wants at least one line.
    if (size != 0) {
        if (Status read =
                platform.readFileAt(file, 0, reinterpret_cast<uint8_t*>(text.data()), text.size());
            !read) {
            return unreadable(read);
        }
    }
    // Longer than any file of version 1 and not of version 2.
    if (size > kMaxFileSize && !isPieceVersion(text)) {
        return Result::kMalformed;
    }
    return Result::kMatch;
}

bool TableDigest::pieceSize(const std::string& text, uint64_t& size) {
    // Only the first line is tested; the digest lines after it may still be malformed.
    size_t end = 0;
    return parsePieceHead(text, size, end);
}

bool TableDigest::isPieceVersion(const std::string& text) {
    // Tests the fixed words only, not the number after them. A text shorter than they are compares
    // unequal.
    return text.compare(0, kPieceHeadSize, kPieceHead) == 0;
}

TableDigest::Result TableDigest::parsePieces(const std::string& text,
                                             const std::vector<Table>& tables,
                                             std::vector<Piece>& pieces) {
    pieces.clear();
    uint64_t pieceSize = 0;
    size_t at = 0;
    if (!parsePieceHead(text, pieceSize, at) || !wellFormedLines(text, at)) {
        return Result::kMalformed;
    }
    // The lines are counted before any is compared, which keeps each read in the loop below inside
    // the text. With pieces of 65536 bytes, tables of 0 and 150000 bytes need 1 + 3 = 4 lines.
    uint64_t lines = 0;
    for (const Table& table : tables) {
        lines += pieceCount(table.length, pieceSize);
    }
    if (lines != (text.size() - at) / kLineSize) {
        return Result::kMismatch;
    }
    pieces.reserve(static_cast<size_t>(lines));
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint64_t count = pieceCount(tables[i].length, pieceSize);
        for (uint64_t k = 0; k < count; ++k, at += kLineSize) {
            if (std::memcmp(text.data() + at, tables[i].tag, 4) != 0) {
                // A mismatch hands out no partial list.
                pieces.clear();
                return Result::kMismatch;
            }
            const uint64_t offset = k * pieceSize;
            // The last piece is cut to what is left: 150000 - 131072 = 18928 bytes. `run` and
            // `runStart` stay 0, which is valid but makes hashPiece walk from the first run until
            // findRuns sets them.
            Piece piece{i, offset, std::min(pieceSize, tables[i].length - offset), {}};
            for (size_t b = 0; b < kDigestSize; ++b) {
                // The high digit comes first: "a7" gives 10 x 16 + 7 = 167.
                piece.expected[b] = static_cast<uint8_t>(hexValue(text[at + 5 + 2 * b]) << 4 |
                                                         hexValue(text[at + 6 + 2 * b]));
            }
            pieces.push_back(piece);
        }
    }
    return Result::kMatch;
}

TableDigest::Result TableDigest::checkWholeTables(const std::string& text,
                                                  const std::vector<Table>& tables,
                                                  unsigned threads) {
    // Tested before hashing, so a malformed text costs no work on the tables.
    if (!wellFormedLines(text, 0)) {
        return Result::kMalformed;
    }
    std::vector<Digest> digests;
    std::string expected;
    try {
        if (!hashTables(tables, digests, threads)) {
            // Also stands for a digest that could not be computed, and below for lack of memory;
            // neither is reported as a mismatch.
            return Result::kUnreadable;
        }
        expected.reserve(tables.size() * kLineSize);
        for (size_t i = 0; i < tables.size(); ++i) {
            appendLine(expected, tables[i].tag, digests[i]);
        }
    } catch (const std::bad_alloc&) {
        return Result::kUnreadable;
    }
    // One comparison covers tags, digests, order and number of lines. It works on the text because
    // wellFormedLines admits only the spelling that appendLine writes.
    return text == expected ? Result::kMatch : Result::kMismatch;
}

TableDigest::Result TableDigest::check(const std::string& sabunPath,
                                       const std::vector<Table>& tables) {
    TableDigestCheck check;
    Platform& platform = Platform::instance();
    const unsigned processors = platform.usableProcessors();
    // One processor is left for this thread, and the test keeps 0 - 1 from wrapping. Any result of
    // start but kNotChecked is final; after kNotChecked, finish gives the verdict.
    const Result started =
        check.start(platform, sabunPath, tables, processors > 1 ? processors - 1 : 0);
    return started != Result::kNotChecked ? started : check.finish();
}

const char* TableDigest::resultName(Result result) {
    // Without a default label a compiler can warn when a new result has no text here; the last
    // return serves only values outside the enumeration.
    switch (result) {
        case Result::kNotChecked:
            return "not checked (the tables were not rebuilt)";
        case Result::kAbsent:
            return "no digest file";
        case Result::kMatch:
            return "every rebuilt table matches the digest file";
        case Result::kMismatch:
            return "a rebuilt table does not match the digest file";
        case Result::kUnreadable:
            return "the digest file cannot be read";
        case Result::kMalformed:
            return "the digest file is not in its format";
    }
    return "unknown";
}
