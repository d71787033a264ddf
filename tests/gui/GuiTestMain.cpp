// The main of the GUI tests: a real QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

namespace {

// The offscreen platform says so for every raise() and size hint; nothing
// else is held back.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    qt_message_output(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests read the wizard's own texts whatever locale they are run
    // under; with --keep-locale (a test starting this program again under
    // another locale) the caller's locale stays.
    bool bKeepLocale = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-locale") == 0) {
            bKeepLocale = true;
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            break;
        }
    }
    if (!bKeepLocale) {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
            qunsetenv(variable);
        }
        qputenv("LANG", "C.UTF-8");
    }
    qInstallMessageHandler(messageHandler);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
