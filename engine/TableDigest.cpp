#include "engine/TableDigest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "base/HexText.h"
#include "platform/Platform.h"

namespace {

constexpr char kSuffix[] = ".sha256";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kDigestSize = 32;

bool sha256(const uint8_t* bytes, size_t length, uint8_t (&digest)[kDigestSize]) {
    unsigned int size = 0;
    static const uint8_t kNothing = 0;
    return EVP_Digest(length == 0 ? &kNothing : bytes, length, digest, &size, EVP_sha256(),
                      nullptr) == 1 &&
           size == kDigestSize;
}

// The SHA-256 of a table, over its runs when it has them.
bool sha256(const TableDigest::Table& table, uint8_t (&digest)[kDigestSize]) {
    if (table.runs == nullptr) {
        return sha256(table.bytes, table.length, digest);
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) {
        return false;
    }
    bool ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    for (const Platform::ByteRun& run : *table.runs) {
        ok = ok && (run.length == 0 || EVP_DigestUpdate(context, run.data, run.length) == 1);
    }
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest, &size) == 1 && size == kDigestSize;
    EVP_MD_CTX_free(context);
    return ok;
}

// Whether the text has the shape of a digest file: whole lines of a tag,
// a space, 64 lower-case hex digits and a line feed.
bool wellFormed(const std::string& text) {
    if (text.empty() || text.size() % TableDigest::kLineSize != 0) {
        return false;
    }
    for (size_t at = 0; at < text.size(); at += TableDigest::kLineSize) {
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

// The digest file's bytes into `text`: kMatch when they were read, else
// kUnreadable (not a regular file, or it cannot be read) or kMalformed
// (longer than kMaxFileSize bytes, which is never read).
TableDigest::Result readDigestFile(const std::string& path, std::string& text) {
    using Result = TableDigest::Result;
    Platform& platform = Platform::instance();
    Platform::FileHandle file = Platform::kNoFile;
    if (!platform.openFileForReading(path, true, file)) {
        return Result::kUnreadable;
    }
    uint64_t size = 0;
    Result result = platform.openFileSize(file, size) ? Result::kMatch : Result::kUnreadable;
    if (result == Result::kMatch && size > TableDigest::kMaxFileSize) {
        result = Result::kMalformed;
    }
    if (result == Result::kMatch) {
        text.assign(static_cast<size_t>(size), '\0');
        if (size != 0 && !platform.readFileAt(file, 0, reinterpret_cast<uint8_t*>(text.data()),
                                              text.size())) {
            result = Result::kUnreadable;
        }
    }
    return result;
}

// The SHA-256 of every table. A font's tables are hashed by a few threads
// at once, each taking the next table not yet taken (the largest, CFF,
// first): the digest check then costs about the time of the largest table
// rather than that of the whole font. Small fonts, and a machine that
// cannot start a thread, are hashed on this thread alone.
bool hashTables(const std::vector<TableDigest::Table>& tables,
                std::vector<std::array<uint8_t, kDigestSize>>& digests) {
    digests.assign(tables.size(), {});
    std::vector<size_t> order(tables.size());
    size_t total = 0;
    for (size_t i = 0; i < tables.size(); ++i) {
        order[i] = i;
        total += tables[i].length;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return tables[a].length > tables[b].length;
    });
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t k = next++; k < order.size(); k = next++) {
            uint8_t digest[kDigestSize];
            const TableDigest::Table& table = tables[order[k]];
            if (!sha256(table, digest)) {
                ok = false;
                return;
            }
            std::memcpy(digests[order[k]].data(), digest, kDigestSize);
        }
    };
    constexpr size_t kThreadedFrom = 1024 * 1024;
    constexpr unsigned kMostThreads = 4;
    std::vector<std::thread> helpers;
    if (total >= kThreadedFrom) {
        const unsigned wanted =
            std::min<unsigned>({kMostThreads, std::max(1u, std::thread::hardware_concurrency()),
                                static_cast<unsigned>(tables.size())});
        try {
            for (unsigned t = 1; t < wanted; ++t) {
                helpers.emplace_back(work);
            }
        } catch (const std::exception&) {
            // Fewer helpers, or none: this thread hashes what is left.
        }
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return ok;
}

}  // namespace

std::string TableDigest::digestPath(const std::string& sabunPath) {
    return sabunPath + kSuffix;
}

bool TableDigest::format(const std::vector<Table>& tables, std::string& text) {
    text.clear();
    std::vector<std::array<uint8_t, kDigestSize>> digests;
    try {
        text.reserve(tables.size() * kLineSize);
        if (!hashTables(tables, digests)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        const Table& table = tables[i];
        const std::array<uint8_t, kDigestSize>& digest = digests[i];
        text.append(table.tag, 4);
        text.push_back(' ');
        for (uint8_t byte : digest) {
            text.push_back(kHexDigits[byte >> 4]);
            text.push_back(kHexDigits[byte & 15]);
        }
        text.push_back('\n');
    }
    return true;
}

TableDigest::Result TableDigest::check(const std::string& sabunPath,
                                       const std::vector<Table>& tables) {
    const std::string path = digestPath(sabunPath);
    if (!Platform::instance().linkExists(path)) {
        return Result::kAbsent;
    }
    std::string text;
    const Result read = readDigestFile(path, text);
    if (read != Result::kMatch) {
        return read;
    }
    if (!wellFormed(text)) {
        return Result::kMalformed;
    }
    std::string expected;
    if (!format(tables, expected)) {
        return Result::kUnreadable;
    }
    return text == expected ? Result::kMatch : Result::kMismatch;
}

const char* TableDigest::resultName(Result result) {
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
