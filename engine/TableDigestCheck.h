// One check of the rebuilt tables against the digest file beside a sabun
// file. A file of version 2 is checked piece by piece on worker threads
// while the caller goes on (writing the new font from the very bytes being
// hashed); the caller collects the result before anything is done with
// what it wrote. A file of version 1, one that is absent, cannot be read
// or is not in its format, and pieces that are not those of the tables,
// are settled at the start.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/TableDigest.h"

class TableDigestCheck {
  public:
    TableDigestCheck() = default;
    // Stops the workers and waits for them.
    ~TableDigestCheck();
    TableDigestCheck(const TableDigestCheck&) = delete;
    TableDigestCheck& operator=(const TableDigestCheck&) = delete;

    // Starts comparing the tables (in new directory order) with the digest
    // file beside the sabun file, read through `platform`. Gives the result when it is known at once,
    // else kNotChecked: the pieces are then hashed by up to `workers`
    // threads (none: finish hashes them) until finish. The tables' runs and
    // bytes must stay where they are until then; only those of a table
    // marked bChangesLater may change, which are hashed before this returns.
    TableDigest::Result start(Platform& platform, const std::string& sabunPath,
                              const std::vector<TableDigest::Table>& tables, unsigned workers);
    // The result of the check started: this thread hashes the pieces no
    // worker has taken, then waits for the workers.
    TableDigest::Result finish();
    // For kUnreadable from start: the cause of the digest file's read that
    // failed; none otherwise.
    const Cause& readCause() const { return m_ReadCause; }

    // The SHA-256 of each piece into `digests`, on this thread and up to
    // `threads` - 1 others. False when one cannot be computed.
    static bool hashPieces(const std::vector<TableDigest::Table>& tables,
                           std::vector<TableDigest::Piece>& pieces,
                           std::vector<TableDigest::Digest>& digests, unsigned threads);

  private:
    // Hashes and compares the next pieces not taken until none is left or
    // one differs.
    void work();
    // Hashes and compares piece `k`; false (and the others told to stop)
    // when it differs or cannot be hashed.
    bool checkPiece(size_t k);
    void stopWorkers();

    std::vector<TableDigest::Table> m_Tables;
    std::vector<TableDigest::Piece> m_Pieces;
    std::atomic<size_t> m_Next{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bMismatch{false};
    std::atomic<bool> m_bFailed{false};
    std::vector<std::thread> m_Workers;
    TableDigest::Result m_Result = TableDigest::Result::kNotChecked;
    Cause m_ReadCause;
};
