/*
 * Each override goes through pass() before it calls FakePlatform, so a held call has no result
 * yet. One path and one listing-or-reading flag describe the gate, and m_gateMutex guards all its
 * state.
 */
#include "tests/gui/GatedPlatform.h"

void GatedPlatform::closeGate(const std::string& path, bool bReading) {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_gatePath = path;
    m_bGateReading = bReading;
    m_bGateClosed = true;
    // openGate() leaves this mark set, so without the reset isGateReached() would answer true for
    // a new gate before any call arrives.
    m_bGateReached = false;
}

bool GatedPlatform::isGateReached() {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    return m_bGateReached;
}

void GatedPlatform::openGate() {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_bGateClosed = false;
    m_gateChanged.notify_all();
}

void GatedPlatform::pass(const std::string& path, bool bReading) {
    std::unique_lock<std::mutex> lock(m_gateMutex);
    if (m_bGateClosed && bReading == m_bGateReading && path == m_gatePath) {
        m_bGateReached = true;
        m_gateChanged.notify_all();
        // Waiting releases the mutex, which lets isGateReached() and openGate() take it; the
        // predicate sends a spurious wakeup back to waiting.
        m_gateChanged.wait(lock, [this] { return !m_bGateClosed; });
    }
}

Status GatedPlatform::listDirectory(const std::string& path, bool followLink,
                                    DirectoryListing& listing) {
    pass(path, false);
    return FakePlatform::listDirectory(path, followLink, listing);
}

Status GatedPlatform::listFolder(const FolderHandle& folder, DirectoryListing& listing) {
    // Compares by path, so a gate also holds listings made through a handle.
    pass(folderPath(folder), false);
    return FakePlatform::listFolder(folder, listing);
}

Status GatedPlatform::readFile(const std::string& path, std::vector<uint8_t>& buffer) {
    pass(path, true);
    return FakePlatform::readFile(path, buffer);
}

Status GatedPlatform::openFileForReading(const std::string& path, bool followLink,
                                         FileHandle& handle) {
    pass(path, true);
    return FakePlatform::openFileForReading(path, followLink, handle);
}
