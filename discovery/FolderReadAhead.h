// A few threads that open and list, just ahead of the search's walk, the
// folders the walk is about to enter, so that the kernel's caches hold them
// when the walk arrives and the walk no longer waits on the disk one folder
// at a time. Only the caches carry anything over: the walk opens, lists and
// examines every folder itself, and nothing it reports comes from here.
//
// The read-ahead goes where the walk will: the same folder rule, the same
// file system, folders opened inside the folder above without following a
// link, no file but a candidate font's examined (and none opened). It takes
// the folders in the walk's own order (depth-first, in listing order), stays
// at most a bounded number of folders ahead of it, holds at most a small
// queue of open folders, and stops, its threads joined and every folder
// closed, when it is destroyed: with the walk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

class FolderReadAhead {
  public:
    // What the walk is: its top folder (path, and which folder it is), and
    // whether it walks the startup volume.
    struct WalkTop {
        std::string path;
        bool rootFlag = false;
        EntryStatus status;
    };

    // The threads a search uses unless told otherwise.
    static constexpr size_t kDefaultThreads = 4;
    // Open folders the read-ahead holds at most, besides one per thread.
    static constexpr size_t kQueueLimit = 64;
    // How many folders it opens at most ahead of the walk.
    static constexpr uint64_t kMaxFoldersAhead = 1024;

    // Starts `threads` threads (none for 0) reading ahead below `top`.
    FolderReadAhead(const WalkTop& top, size_t threads);
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // The walk entered one more folder (called by the walk's thread only).
    void noteFolderEntered() { m_walkEntered.fetch_add(1, std::memory_order_relaxed); }

  private:
    // One open folder of the read-ahead: listed once, then its subfolders
    // opened one after another.
    struct Job {
        Platform::FolderHandle handle = Platform::kNoFolder;
        std::vector<uint32_t> position;  // subfolder indices from the top: the walk's order
        size_t pathBytes = 0;
        size_t pathUnits = 0;
        bool bUtf8 = true;
        bool bListed = false;
        DirectoryListing subfolders;  // the ones the walk would enter, in listing order
        size_t next = 0;              // the next of them to open
    };
    using Queue = std::map<std::vector<uint32_t>, std::unique_ptr<Job>>;

    void run();
    // Lists the job's folder and keeps the subfolders the walk would enter.
    void list(Job& job, DirectoryListing& listing);
    // Opens the job's next subfolder: a new job, or none.
    std::unique_ptr<Job> openNext(Job& job);
    // Where `job` goes in the queue: its own position until it is listed,
    // then that of its next subfolder.
    static std::vector<uint32_t> queueKey(const Job& job);
    // Puts a job in the queue (with the lock held). When the queue is full
    // the job furthest in the walk's future is closed and left out: the walk
    // will list it cold.
    void enqueue(std::unique_ptr<Job> job, std::vector<std::unique_ptr<Job>>& dropped);
    static void close(std::unique_ptr<Job>& job);

    const WalkTop m_top;
    const bool m_bTopPruned;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Queue m_queue;
    size_t m_busy = 0;  // jobs taken out by a thread
    bool m_bStop = false;
    std::atomic<uint64_t> m_walkEntered{0};
    uint64_t m_opened = 0;  // folders the read-ahead opened, the top not counted
    std::vector<std::thread> m_threads;
};
