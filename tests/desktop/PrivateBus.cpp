#include "tests/desktop/PrivateBus.h"

#include <QDBusConnection>
#include <fstream>

namespace {

const QString kServiceConnection = QStringLiteral("fake-logind");

}  // namespace

PrivateBus::PrivateBus() {
    const std::string config = m_folder / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/"
                             "busconfig.dtd\">\n<busconfig><type>session</type>"
                             "<listen>unix:path="
                          << (m_folder / "bus")
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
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
