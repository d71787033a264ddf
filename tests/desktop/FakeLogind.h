// Stands in for systemd-logind's manager object on a test's bus: counts the
// calls and answers as the test sets.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <atomic>

class FakeLogind : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    std::atomic<int> canRebootCalls{0};
    std::atomic<int> rebootCalls{0};
    std::atomic<bool> bInteractive{false};
    // Set before a call, read by the bus thread while it answers.
    QString canRebootAnswer = QStringLiteral("yes");
    // A D-Bus error name Reboot answers with (as when polkit says no); empty:
    // Reboot succeeds.
    QString rebootError;

  public slots:
    QString CanReboot();
    void Reboot(bool interactive);
};
