// A few threads that open and list, just ahead of the search's walk, the
// folders the walk is about to enter, so that the kernel's caches hold them
// when the walk arrives and the walk no longer waits on the disk one folder
// at a time. Only the caches carry anything over: the walk opens, lists and
// examines every folder itself, and nothing it reports comes from here.
//
// The read-ahead goes where the walk will: the same folder rule, the same
// file system, folders opened inside the folder above without following a
// link, no file but a candidate font's examined (and none opened). It takes
// the folders in the walk's own order (depth-first, in listing order),
// passes over what the walk has already passed, stays at most a bounded
// number of folders ahead of it, holds at most a small queue of open
// folders, and stops, its threads joined and every folder closed, when it is
// destroyed: with the walk.
//
// Where the caches already hold the tree, reading ahead only costs the walk
// (the other threads' touch on the same kernel structures slows it): once
// many folders in a row open and list at memory speed, the read-ahead rests
// while the walk goes on, and looks again further ahead.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/SearchFolderRule.h"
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
    struct Options {
        size_t threads = 4;  // none for 0
        // Rest where the tree is cached (tests turn it off to have the
        // read-ahead run beside the walk all the time).
        bool bRestWhenCached = true;
    };

    // Open folders the read-ahead holds at most, besides one per thread.
    static constexpr size_t kQueueLimit = 64;
    // How many folders it opens at most ahead of the walk.
    static constexpr uint64_t kMaxFoldersAhead = 1024;
    // An open or a listing faster than this found the kernel's caches warm.
    static constexpr std::chrono::microseconds kCachedStep{20};
    // After this many cached steps in a row the read-ahead rests while the
    // walk enters kRestFolders folders.
    static constexpr uint32_t kCachedStepsToRest = 32;
    static constexpr uint64_t kRestFolders = 1024;

    FolderReadAhead(const WalkTop& top, const Options& options);
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // The walk entered the folder `entry` (its index in the listing) of its
    // folder at `depth` (0: the top). Called by the walk's thread only.
    void noteFolderEntered(size_t depth, size_t entry) {
        if (depth < m_walkPosition.size()) {
            m_walkPosition[depth].store(static_cast<uint32_t>(entry), std::memory_order_relaxed);
            m_walkDepth.store(depth + 1, std::memory_order_release);
        }
        // Only this thread writes the count: no locked add.
        const uint64_t entered = m_walkEntered.load(std::memory_order_relaxed) + 1;
        m_walkEntered.store(entered, std::memory_order_relaxed);
        if (entered >= m_wakeAt.load(std::memory_order_relaxed)) {
            wake();
        }
    }

  private:
    // One open folder of the read-ahead: listed once by one thread, then its
    // subfolders opened, several at once by different threads. It is closed
    // (by its handle) when the last thread that uses it lets go.
    struct Job {
        Job() = default;
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

        Platform::FolderHandle handle = Platform::kNoFolder;
        // The listing indices of the folders from the top down to this one:
        // ordered as the walk enters folders.
        std::vector<uint32_t> position;
        SearchFolderRule::PathLength length;  // of the folder's full path
        bool bListed = false;
        DirectoryListing subfolders;        // the ones the walk would enter, in listing order
        std::vector<uint32_t> listedIndex;  // and where the listing had each
        size_t next = 0;                    // the next of them to open (under the lock)
    };
    using JobRef = std::shared_ptr<Job>;
    using Queue = std::map<std::vector<uint32_t>, JobRef>;

    void run();
    // Wakes the threads that wait for the walk to come on.
    void wake();
    // Waits (with the lock held in `lock`) until the walk has entered
    // `entered` folders, or the read-ahead stops.
    void waitForWalk(std::unique_lock<std::mutex>& lock, uint64_t entered);
    // Lists the job's folder and keeps the subfolders the walk would enter.
    void list(Job& job, DirectoryListing& listing);
    // Opens subfolder `index` of the job: a new job, or none.
    JobRef open(const Job& job, size_t index);
    // Where `job` goes in the queue: its own position until it is listed,
    // then that of its next subfolder.
    static std::vector<uint32_t> queueKey(const Job& job);
    // Whether the walk has passed the folder at `position` and everything
    // below it (it is neither ahead of the walk nor on the walk's way down).
    bool walkPassed(const std::vector<uint32_t>& position) const;
    // Counts a step of `took`; true when the read-ahead is to rest.
    bool countStep(std::chrono::steady_clock::duration took);
    // Puts a job in the queue (with the lock held). When the queue is full
    // the job furthest in the walk's future is left out, into `dropped`, to
    // be let go of without the lock: the walk will meet that part cold.
    void enqueue(JobRef job, std::vector<JobRef>& dropped);

    const WalkTop m_top;
    const Options m_options;
    // Which folders the walk enters.
    const SearchFolderRule::Walk m_rule;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Queue m_queue;
    size_t m_busy = 0;  // threads at work on a job
    bool m_bStop = false;
    uint64_t m_opened = 0;       // folders the read-ahead opened, the top not counted
    uint32_t m_cachedSteps = 0;  // cached steps in a row
    uint64_t m_restUntil = 0;    // resting until the walk has entered this many folders

    // Where the walk is: how many folders it entered, and the listing
    // indices of its way down from the top (a folder's full path is at most
    // 300 units long, so at most 150 of them).
    std::atomic<uint64_t> m_walkEntered{0};
    // The count at which the walk wakes the threads that wait for it.
    std::atomic<uint64_t> m_wakeAt{UINT64_MAX};
    std::atomic<size_t> m_walkDepth{0};
    std::array<std::atomic<uint32_t>, 160> m_walkPosition{};

    std::vector<std::thread> m_threads;
};
