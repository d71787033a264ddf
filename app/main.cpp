// The wizard: loads its windows and leads the user from the start window to
// the restart request. It has no command line, no settings and no log.
#include <QApplication>

#include "app/MainCtrl.h"

int main(int argc, char** argv) {
    // Arguments are not looked at, not even Qt's own.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("tokiwaza-update"));
    QApplication::setDesktopFileName(QStringLiteral("tokiwaza-update"));
    // The wizard quits by itself (MainCtrl::terminate), also at moments when
    // no window is shown, such as between two windows.
    QApplication::setQuitOnLastWindowClosed(false);

    MainCtrl ctrl;
    QObject::connect(&ctrl, &MainCtrl::applicationTerminated, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    ctrl.loadInterface();
    ctrl.awakeFromNib();
    return QApplication::exec();
}
