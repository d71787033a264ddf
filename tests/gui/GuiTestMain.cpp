// The main of the GUI tests: a real QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The offscreen platform says so for every raise() and size hint; nothing
// else is held back.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    qt_message_output(type, context, message);
}

// Qt makes $TMPDIR/runtime-<user> for its runtime files when
// XDG_RUNTIME_DIR is not set, and leaves it there: the tests give it a
// folder of their own instead, removed at the end (a child of this program
// started by a test uses its parent's).
class RuntimeFolder {
  public:
    RuntimeFolder() {
        const char* set = std::getenv("XDG_RUNTIME_DIR");
        if (set != nullptr && *set != '\0') {
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "gui-runtime-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_path));
        }
    }
    ~RuntimeFolder() {
        if (!m_path.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

  private:
    std::string m_path;
};

}  // namespace

int main(int argc, char** argv) {
    const RuntimeFolder runtimeFolder;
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
