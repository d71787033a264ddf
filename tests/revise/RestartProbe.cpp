// Sends the wizard's restart request the way the end window's Enter does,
// through the Linux desktop layer to whatever system bus the environment
// names (DBUS_SYSTEM_BUS_ADDRESS), and prints and returns its status: 0 when
// the login manager took it.
#include <QApplication>
#include <cstdio>

#include "app/MainCtrl.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainCtrl ctrl;
    const OSErr status = ctrl.SendAppleEventToSystemProcess(kAERestart);
    std::printf("restart request status %d\n", static_cast<int>(status));
    return status == noErr ? 0 : 1;
}
