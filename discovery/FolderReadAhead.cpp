#include "discovery/FolderReadAhead.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "engine/SearchFolderRule.h"

namespace {

// A thread that waits for the walk is woken by it; it looks again after
// this long all the same.
constexpr std::chrono::milliseconds kWalkWaitLimit{20};
constexpr uint64_t kWakeStretch = 64;

}  // namespace

FolderReadAhead::FolderReadAhead(const WalkTop& top, const Options& options)
    : m_top(top),
      m_options(options),
      m_rule(top.path, top.rootFlag) {
    if (options.threads == 0 || m_rule.prunesEverythingBelow()) {
        return;  // no folder below the top is entered: nothing to read ahead
    }
    // The read-ahead's own descriptor of the top, opened as the walk opened
    // it and used only when it is the same folder.
    auto job = std::make_shared<Job>();
    EntryStatus status;
    if (Platform::instance().openFolder(top.path, job->handle, status) !=
            Platform::FolderOpen::Opened ||
        status.device != top.status.device || status.inode != top.status.inode) {
        return;
    }
    job->length = m_rule.topLength();
    std::vector<JobRef> dropped;
    enqueue(std::move(job), dropped);
    for (size_t i = 0; i < options.threads; ++i) {
        m_threads.emplace_back([this] { run(); });
    }
}

FolderReadAhead::~FolderReadAhead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

std::vector<uint32_t> FolderReadAhead::queueKey(const Job& job) {
    std::vector<uint32_t> key = job.position;
    if (job.bListed) {
        key.push_back(job.listedIndex[job.next]);
    }
    return key;
}

bool FolderReadAhead::walkPassed(const std::vector<uint32_t>& position) const {
    const size_t depth = std::min(m_walkDepth.load(std::memory_order_acquire), m_walkPosition.size());
    for (size_t level = 0; level < position.size(); ++level) {
        if (level == depth) {
            return false;  // the walk's way down ends above: ahead of it
        }
        const uint32_t walk = m_walkPosition[level].load(std::memory_order_relaxed);
        if (position[level] != walk) {
            return position[level] < walk;
        }
    }
    return false;  // on the walk's way down
}

bool FolderReadAhead::countStep(std::chrono::steady_clock::duration took) {
    if (took >= kCachedStep) {
        m_cachedSteps = 0;
        return false;
    }
    if (++m_cachedSteps < kCachedStepsToRest || !m_options.bRestWhenCached) {
        return false;
    }
    m_cachedSteps = 0;
    m_restUntil = m_walkEntered.load(std::memory_order_relaxed) + kRestFolders;
    return true;
}

void FolderReadAhead::enqueue(JobRef job, std::vector<JobRef>& dropped) {
    std::vector<uint32_t> key = queueKey(*job);
    if (m_queue.size() >= kQueueLimit) {
        auto last = std::prev(m_queue.end());
        if (last->first < key) {
            dropped.push_back(std::move(job));
            return;
        }
        dropped.push_back(std::move(last->second));
        m_queue.erase(last);
    }
    m_queue.emplace(std::move(key), std::move(job));
}

void FolderReadAhead::wake() {
    m_wakeAt.store(UINT64_MAX, std::memory_order_relaxed);
    m_changed.notify_all();
}

void FolderReadAhead::waitForWalk(std::unique_lock<std::mutex>& lock, uint64_t entered) {
    if (entered < m_wakeAt.load(std::memory_order_relaxed)) {
        m_wakeAt.store(entered, std::memory_order_relaxed);
    }
    // The walk may have come on meanwhile and not seen the mark: the wait
    // ends by its limit then.
    if (m_walkEntered.load(std::memory_order_relaxed) < entered) {
        m_changed.wait_for(lock, kWalkWaitLimit);
    }
}

void FolderReadAhead::run() {
    DirectoryListing listing;
    std::vector<JobRef> dropped;
    std::vector<JobRef> letGo;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        if (m_queue.empty()) {
            if (m_busy == 0) {
                break;  // every folder below the top was read
            }
            m_changed.wait(lock);
            continue;
        }
        if (m_walkEntered.load(std::memory_order_relaxed) < m_restUntil) {
            waitForWalk(lock, m_restUntil);
            continue;
        }
        const auto first = m_queue.begin();
        JobRef job = first->second;
        JobRef child;
        std::chrono::steady_clock::duration took{};
        if (job->bListed) {
            const size_t index = job->next;
            std::vector<uint32_t> position = job->position;
            position.push_back(job->listedIndex[index]);
            const bool bPassed = walkPassed(position);
            if (!bPassed &&
                m_opened > m_walkEntered.load(std::memory_order_relaxed) + kMaxFoldersAhead) {
                // Woken once the walk has come on a stretch, not at every folder.
                waitForWalk(lock, m_opened - kMaxFoldersAhead + kWakeStretch);
                continue;
            }
            // The next subfolder of a listed folder is taken now, so that
            // another thread can take the one after it meanwhile.
            ++job->next;
            m_queue.erase(first);
            if (job->next < job->subfolders.size()) {
                enqueue(job, dropped);
            }
            if (bPassed) {
                dropped.push_back(std::move(job));
                continue;  // the walk is past it and all below it
            }
            ++m_opened;
            ++m_busy;
            lock.unlock();
            letGo.swap(dropped);
            letGo.clear();
            const auto start = std::chrono::steady_clock::now();
            child = open(*job, index);
            took = std::chrono::steady_clock::now() - start;
        } else {
            m_queue.erase(first);
            if (walkPassed(job->position)) {
                dropped.push_back(std::move(job));
                continue;
            }
            ++m_busy;
            lock.unlock();
            letGo.swap(dropped);
            letGo.clear();
            const auto start = std::chrono::steady_clock::now();
            list(*job, listing);
            took = std::chrono::steady_clock::now() - start;
            if (!job->subfolders.empty()) {
                child = std::move(job);  // back in the queue at its first subfolder
            }
        }
        job.reset();
        lock.lock();
        --m_busy;
        countStep(took);
        if (child) {
            enqueue(std::move(child), dropped);
        }
        m_changed.notify_all();
    }
    lock.unlock();
    dropped.clear();
}

void FolderReadAhead::list(Job& job, DirectoryListing& listing) {
    Platform& platform = Platform::instance();
    job.bListed = true;
    listing.clear();
    if (!platform.listFolder(job.handle, listing)) {
        return;
    }
    for (size_t i = 0; i < listing.size(); ++i) {
        const std::string_view name = listing.name(i);
        EntryType type = listing.type(i);
        if (type == EntryType::Unknown) {
            EntryStatus status;
            if (!platform.entryStatus(job.handle, listing.cName(i), false, status)) {
                continue;
            }
            type = status.type;
        }
        // The names the walk's file steps look at more closely: the
        // read-ahead looks up what they are (never opening them), as the
        // walk will.
        if (type == EntryType::Regular || type == EntryType::Symlink) {
            if (SearchFolderRule::isCandidateName(name)) {
                EntryStatus status;
                // Only warms the cache: the walk asks again itself.
                static_cast<void>(platform.entryStatus(job.handle, listing.cName(i), true, status));
            }
            continue;
        }
        SearchFolderRule::PathLength length;
        if (type != EntryType::Directory ||
            !m_rule.entersSubfolder(job.length, job.position.empty(), name, length)) {
            continue;
        }
        if (!job.subfolders.add(name, EntryType::Directory)) {
            return;  // no room for more: what was kept is read ahead
        }
        job.listedIndex.push_back(static_cast<uint32_t>(i));
    }
}

FolderReadAhead::JobRef FolderReadAhead::open(const Job& job, size_t index) {
    auto child = std::make_shared<Job>();
    EntryStatus status;
    if (Platform::instance().openSubfolder(job.handle, job.subfolders.cName(index), child->handle,
                                           status) != Platform::FolderOpen::Opened ||
        status.device != m_top.status.device) {
        return nullptr;
    }
    child->position = job.position;
    child->position.push_back(job.listedIndex[index]);
    // Entered by the rule when listed: its length again, for its own subfolders.
    m_rule.entersSubfolder(job.length, job.position.empty(), job.subfolders.name(index),
                           child->length);
    return child;
}
