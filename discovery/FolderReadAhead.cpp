#include "discovery/FolderReadAhead.h"

#include <chrono>
#include <string_view>

#include "engine/SearchFolderRule.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The names the walk's file steps look at more closely: the read-ahead
// looks up what they are (never opening them), as the walk will.
bool isCandidateName(std::string_view name) {
    return contains(name, "K-FNT") && contains(name, ".otf");
}

// How long a thread that is far enough ahead of the walk waits before it
// looks again (the walk does not wake it: that would cost the walk).
constexpr std::chrono::milliseconds kAheadPause{1};

}  // namespace

FolderReadAhead::FolderReadAhead(const WalkTop& top, size_t threads)
    : m_top(top), m_bTopPruned(SearchFolderRule::prunesEverythingBelow(top.path, top.rootFlag)) {
    if (threads == 0 || m_bTopPruned) {
        return;  // no folder below the top is entered: nothing to read ahead
    }
    // The read-ahead's own descriptor of the top, opened as the walk opened
    // it and used only when it is the same folder.
    auto job = std::make_unique<Job>();
    EntryStatus status;
    if (Platform::instance().openFolder(top.path, job->handle, status) !=
            Platform::FolderOpen::Opened ||
        status.device != top.status.device || status.inode != top.status.inode) {
        close(job);
        return;
    }
    job->pathBytes = top.path.size();
    job->pathUnits = SearchFolderRule::utf16Length(top.path, job->bUtf8);
    std::vector<std::unique_ptr<Job>> dropped;
    enqueue(std::move(job), dropped);
    for (size_t i = 0; i < threads; ++i) {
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
    for (auto& [key, job] : m_queue) {
        close(job);
    }
}

void FolderReadAhead::close(std::unique_ptr<Job>& job) {
    if (job) {
        Platform::instance().closeFolder(job->handle);
        job.reset();
    }
}

std::vector<uint32_t> FolderReadAhead::queueKey(const Job& job) {
    std::vector<uint32_t> key = job.position;
    if (job.bListed) {
        key.push_back(static_cast<uint32_t>(job.next));
    }
    return key;
}

void FolderReadAhead::enqueue(std::unique_ptr<Job> job,
                              std::vector<std::unique_ptr<Job>>& dropped) {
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

void FolderReadAhead::run() {
    DirectoryListing listing;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_bStop || (m_queue.empty() && m_busy == 0)) {
            break;  // stopped, or every folder below the top was read
        }
        if (m_queue.empty()) {
            m_changed.wait(lock);
            continue;
        }
        std::unique_ptr<Job> job = std::move(m_queue.begin()->second);
        const bool bOpens = job->bListed;
        if (bOpens && m_opened > m_walkEntered.load(std::memory_order_relaxed) + kMaxFoldersAhead) {
            m_queue.begin()->second = std::move(job);
            m_changed.wait_for(lock, kAheadPause);
            continue;
        }
        m_queue.erase(m_queue.begin());
        ++m_busy;
        if (bOpens) {
            ++m_opened;
        }
        lock.unlock();

        std::unique_ptr<Job> child;
        if (!bOpens) {
            list(*job, listing);
        } else {
            child = openNext(*job);
        }
        const bool bMore = job->next < job->subfolders.size();
        if (!bMore) {
            close(job);
        }

        std::vector<std::unique_ptr<Job>> dropped;
        lock.lock();
        --m_busy;
        if (job) {
            enqueue(std::move(job), dropped);
        }
        if (child) {
            enqueue(std::move(child), dropped);
        }
        lock.unlock();
        m_changed.notify_all();
        for (std::unique_ptr<Job>& left : dropped) {
            close(left);
        }
        lock.lock();
    }
}

void FolderReadAhead::list(Job& job, DirectoryListing& listing) {
    Platform& platform = Platform::instance();
    job.bListed = true;
    listing.clear();
    if (!platform.listFolder(job.handle, listing)) {
        return;
    }
    const size_t separator = job.position.empty() && !m_top.path.empty() && m_top.path.back() == '/'
                                 ? 0
                                 : 1;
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
        if (type == EntryType::Regular || type == EntryType::Symlink) {
            if (isCandidateName(name)) {
                EntryStatus status;
                platform.entryStatus(job.handle, listing.cName(i), true, status);
            }
            continue;
        }
        if (type != EntryType::Directory || SearchFolderRule::prunesFolderName(name, m_top.rootFlag)) {
            continue;
        }
        bool bUtf8 = job.bUtf8;
        const size_t units = job.pathUnits + separator + SearchFolderRule::utf16Length(name, bUtf8);
        if (SearchFolderRule::tooLong(job.pathBytes + separator + name.size(), units, bUtf8)) {
            continue;
        }
        if (!job.subfolders.add(name, EntryType::Directory)) {
            return;  // no room for more: what was kept is read ahead
        }
    }
}

std::unique_ptr<FolderReadAhead::Job> FolderReadAhead::openNext(Job& job) {
    Platform& platform = Platform::instance();
    const size_t index = job.next++;
    auto child = std::make_unique<Job>();
    EntryStatus status;
    if (platform.openSubfolder(job.handle, job.subfolders.cName(index), child->handle, status) !=
            Platform::FolderOpen::Opened ||
        status.device != m_top.status.device) {
        close(child);
        return nullptr;
    }
    const size_t separator = job.position.empty() && !m_top.path.empty() && m_top.path.back() == '/'
                                 ? 0
                                 : 1;
    const std::string_view name = job.subfolders.name(index);
    child->position = job.position;
    child->position.push_back(static_cast<uint32_t>(index));
    child->bUtf8 = job.bUtf8;
    child->pathUnits = job.pathUnits + separator + SearchFolderRule::utf16Length(name, child->bUtf8);
    child->pathBytes = job.pathBytes + separator + name.size();
    return child;
}
