#include "engine/TableDigestCheck.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "platform/Platform.h"

using Result = TableDigest::Result;

namespace {

// Threads beyond these add nothing: the pieces of a font of a few hundred
// megabytes are hashed faster than it is written.
constexpr unsigned kMostThreads = 8;
// Beside a write, which copies a few gigabytes a second into the page
// cache, three processors hashing at about 2 GB/s each keep up with it;
// more only cost their start and the memory they take, and slow the
// writer's own processor down when they share its core.
constexpr unsigned kMostWorkers = 3;

// Starts up to `count` threads running `work`; fewer when the system gives
// no more.
template <typename Work>
void startThreads(std::vector<std::thread>& threads, unsigned count, Work work) {
    try {
        threads.reserve(count);
        for (unsigned t = 0; t < count; ++t) {
            threads.emplace_back(work);
        }
    } catch (const std::exception&) {
        // The threads started do the work, or the caller does.
    }
}

}  // namespace

TableDigestCheck::~TableDigestCheck() {
    stopWorkers();
}

void TableDigestCheck::stopWorkers() {
    m_bStop = true;
    for (std::thread& worker : m_Workers) {
        worker.join();
    }
    m_Workers.clear();
}

bool TableDigestCheck::checkPiece(size_t k) {
    const TableDigest::Piece& piece = m_Pieces[k];
    TableDigest::Digest digest;
    if (!TableDigest::hashPiece(m_Tables[piece.table], piece, digest)) {
        m_bFailed = true;
    } else if (digest != piece.expected) {
        m_bMismatch = true;
    } else {
        return true;
    }
    m_bStop = true;
    return false;
}

void TableDigestCheck::work() {
    for (size_t k = m_Next++; k < m_Pieces.size() && !m_bStop; k = m_Next++) {
        if (!checkPiece(k)) {
            return;
        }
    }
}

Result TableDigestCheck::start(Platform& platform, const std::string& sabunPath,
                               const std::vector<TableDigest::Table>& tables, unsigned workers) {
    stopWorkers();
    m_Pieces.clear();
    m_Next = 0;
    m_bStop = false;
    m_bMismatch = false;
    m_bFailed = false;
    std::string text;
    m_ReadCause = Cause();
    m_Result = TableDigest::readFile(platform, sabunPath, text, &m_ReadCause);
    if (m_Result != Result::kMatch) {
        return m_Result;
    }
    if (!TableDigest::isPieceVersion(text)) {
        m_Result = TableDigest::checkWholeTables(
            text, tables, std::min(kMostThreads, platform.usableProcessors()));
        return m_Result;
    }
    try {
        m_Tables = tables;
        m_Result = TableDigest::parsePieces(text, m_Tables, m_Pieces);
        if (m_Result != Result::kMatch) {
            return m_Result;
        }
        // The pieces of the tables that change later go first, hashed here.
        std::stable_partition(m_Pieces.begin(), m_Pieces.end(),
                              [this](const TableDigest::Piece& p) {
                                  return m_Tables[p.table].bChangesLater;
                              });
    } catch (const std::bad_alloc&) {
        m_Pieces.clear();
        m_Result = Result::kUnreadable;
        return m_Result;
    }
    TableDigest::findRuns(m_Tables, m_Pieces);
    m_Result = Result::kNotChecked;
    size_t first = 0;
    for (; first < m_Pieces.size() && m_Tables[m_Pieces[first].table].bChangesLater; ++first) {
        if (!checkPiece(first)) {
            return finish();
        }
    }
    m_Next = first;
    const size_t left = m_Pieces.size() - first;
    startThreads(m_Workers,
                 static_cast<unsigned>(std::min<size_t>({workers, kMostWorkers, left})),
                 [this] { work(); });
    return m_Result;
}

Result TableDigestCheck::finish() {
    if (m_Result != Result::kNotChecked) {
        return m_Result;
    }
    work();
    for (std::thread& worker : m_Workers) {
        worker.join();
    }
    m_Workers.clear();
    m_Result = m_bFailed ? Result::kUnreadable
                         : (m_bMismatch ? Result::kMismatch : Result::kMatch);
    return m_Result;
}

bool TableDigestCheck::hashPieces(const std::vector<TableDigest::Table>& tables,
                                  std::vector<TableDigest::Piece>& pieces,
                                  std::vector<TableDigest::Digest>& digests, unsigned threads) {
    TableDigest::findRuns(tables, pieces);
    digests.assign(pieces.size(), {});
    std::atomic<size_t> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (size_t k = next++; k < pieces.size() && ok; k = next++) {
            if (pieces[k].table >= tables.size() ||
                !TableDigest::hashPiece(tables[pieces[k].table], pieces[k], digests[k])) {
                ok = false;
            }
        }
    };
    std::vector<std::thread> helpers;
    const unsigned wanted = static_cast<unsigned>(
        std::min<size_t>({threads, kMostThreads, pieces.size()}));
    if (wanted > 1) {
        startThreads(helpers, wanted - 1, work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return ok;
}
