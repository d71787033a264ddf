#include "tests/desktop/PrivateBus.h"

#include <QDBusConnection>
#include <filesystem>
#include <fstream>

namespace {

const QString kServiceConnection = QStringLiteral("fake-logind");

}  // namespace

std::string unixPathAddress(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string address = "unix:path=";
    for (const char c : path) {
        // Unsigned, as a byte above 0x7F could be negative as a char and index outside kHex. A
        // space, 0x20, becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '_' || byte == '/' ||
            byte == '.' || byte == '\\' || byte == '*') {
            address.push_back(c);
        } else {
            address.push_back('%');
            address.push_back(kHex[byte >> 4]);
            address.push_back(kHex[byte & 0x0F]);
        }
    }
    return address;
}

PrivateBus::PrivateBus() {
    // The bus listens on an abstract socket named after its folder, so that
    // neither the length of the temporary folder's path (a socket path holds
    // at most 107 bytes) nor the characters in it matter.
    const std::string config = m_folder / "bus.conf";
    // The stream is a temporary, so the file is written and closed before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/"
                             "busconfig.dtd\">\n<busconfig><type>session</type>"
                             "<listen>unix:abstract=tokiwaza-test-bus-"
                          << std::filesystem::path(m_folder.path()).filename().string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    // --nofork keeps the daemon the direct child, so that the destructor's kill() reaches it.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + QString::fromStdString(config),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(10000) || !m_daemon.waitForReadyRead(10000)) {
        return;
    }
    m_address = m_daemon.readLine().trimmed().toStdString();
}

PrivateBus::~PrivateBus() {
    if (m_bServing) {
        QDBusConnection::disconnectFromBus(kServiceConnection);
    }
    m_thread.quit();
    m_thread.wait();
    // An object of another thread may be deleted from here only once that thread has ended.
    // Without serveLogind() the pointer is null and the thread steps do nothing.
    delete logind;
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

bool PrivateBus::serveLogind() {
    logind = new FakeLogind;
    logind->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection service =
        QDBusConnection::connectToBus(QString::fromStdString(m_address), kServiceConnection);
    m_bServing = service.isConnected() &&
                 service.registerService(QStringLiteral("org.freedesktop.login1")) &&
                 service.registerObject(QStringLiteral("/org/freedesktop/login1"), logind,
                                        QDBusConnection::ExportAllSlots);
    return m_bServing;
}
