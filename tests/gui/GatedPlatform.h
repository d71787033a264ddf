// The test platform with a gate: listing the folder, or reading the file
// (whole or opened for reading in parts), at the gated path waits until the
// test opens the gate, so that a test can act while the search worker stands
// at a known place of its walk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/FakePlatform.h"

class GatedPlatform : public FakePlatform {
  public:
    ~GatedPlatform() override { openGate(); }

    // Closes the gate in front of the listing of the folder `path`, or of
    // the reading of the file `path`.
    void gateListing(const std::string& path) { closeGate(path, false); }
    void gateReading(const std::string& path) { closeGate(path, true); }
    // Whether the search stands at the gate. The test waits for it with the
    // interface thread at work, since the search hands steps over to it.
    bool isGateReached();
    void openGate();

    Status listDirectory(const std::string& path, bool followLink,
                         DirectoryListing& listing) override;
    Status listFolder(const FolderHandle& folder, DirectoryListing& listing) override;
    Status readFile(const std::string& path, std::vector<uint8_t>& buffer) override;
    Status openFileForReading(const std::string& path, bool followLink,
                              FileHandle& handle) override;

  private:
    void closeGate(const std::string& path, bool bReading);
    // Waits at the gate when it stands in front of this listing or reading.
    void pass(const std::string& path, bool bReading);

    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    std::string m_gatePath;
    bool m_bGateReading = false;
    bool m_bGateClosed = false;
    bool m_bGateReached = false;
};
