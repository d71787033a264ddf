// A private message bus of its own (dbus-daemon in a temporary folder), and
// on it, when asked, the stand-in for logind served from a thread of its
// own, so that a blocking call from the test's thread gets its answer.
#pragma once

#include <QProcess>
#include <QThread>
#include <string>

#include "tests/desktop/FakeLogind.h"
#include "tests/support/TestFiles.h"

// A D-Bus address of a socket at `path`, its bytes escaped the way D-Bus
// addresses want (a temporary folder may hold spaces, commas or quotes).
std::string unixPathAddress(const std::string& path);

class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Serves the stand-in for logind on the bus.
    bool serveLogind();
    // Empty when dbus-daemon did not start.
    const std::string& address() const { return m_address; }

    FakeLogind* logind = nullptr;

  private:
    TempDir m_folder;
    QProcess m_daemon;
    QThread m_thread;
    std::string m_address;
    bool m_bServing = false;
};
