// The wizard: loads its windows and leads the user from the start window to
// the restart request. Its only options are --help and --version, which work
// without a display; it keeps no settings and no log. Without a desktop
// session it says so in one line and ends with a status of its own.
#include <QApplication>
#include <QByteArray>
#include <QLocale>
#include <QMutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/MainCtrl.h"
#include "app/WizardLanguage.h"

#ifndef TOKIWAZA_VERSION
#define TOKIWAZA_VERSION "0"
#endif

namespace {

// No desktop session to show the wizard in (sysexits' EX_UNAVAILABLE).
constexpr int kExitNoDesktopSession = 69;

// The terminal's lines are in the language of the wizard's windows: English
// where the windows take their translation, else (a Japanese first choice,
// C and POSIX) the program's own Japanese.
bool prefersJapanese() {
    const QLocale system = QLocale::system();
    return !WizardLanguage::isTranslationWanted(system.name(), system.uiLanguages());
}

const char* helpText(bool bJapanese) {
    if (bJapanese) {
        return "使い方: tokiwaza-update [--help | --version]\n"
               "\n"
               "インストールされているK-FNT Tokiwaza Pro R/M/Bを、ウィザードの画面に沿って"
               "その場で改訂します。\n"
               "デスクトップセッション（X11またはWayland）が必要です。デスクトップがない場合は"
               "tokiwaza-revise が同じ改訂を行います。\n"
               "\n"
               "  --help     このヘルプを表示して終了します\n"
               "  --version  バージョンを表示して終了します\n";
    }
    return "Usage: tokiwaza-update [--help | --version]\n"
           "\n"
           "Revises the installed K-FNT Tokiwaza Pro R, M and B fonts in place, led\n"
           "through the wizard's windows. It needs a desktop session (X11 or Wayland);\n"
           "without one, tokiwaza-revise does the same job.\n"
           "\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n";
}

const char* noDesktopLine(bool bJapanese) {
    if (bJapanese) {
        return "tokiwaza-update: ウィザードにはデスクトップセッションが必要ですが、見つかりません"
               "でした。デスクトップなしでは tokiwaza-revise が同じ改訂を行います。\n";
    }
    return "tokiwaza-update: the wizard needs a desktop session and none was found; "
           "tokiwaza-revise does the same job without one.\n";
}

void writeAll(int fd, const char* text, size_t left) {
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0) {
            return;  // nowhere to say it
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void writeAll(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

[[noreturn]] void endWithoutDesktop() {
    writeAll(STDERR_FILENO, noDesktopLine(prefersJapanese()));
    ::_exit(kExitNoDesktopSession);
}

// Whether the environment names no display at all, so that Qt's default
// choice (X11, or Wayland in a Wayland session) cannot start. A platform
// chosen by QT_QPA_PLATFORM (offscreen, for one) is left to Qt.
bool namesNoDisplay() {
    return qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qgetenv("XDG_SESSION_TYPE") != "wayland";
}

// While the application starts, what it writes is held back: Qt's messages
// and whatever the window-system libraries write to standard error. When its
// window system does not start (a display that does not answer, a missing
// platform plugin) Qt ends with a fatal message, which becomes our one line
// instead. Once started, what was held is handed on as it would have shown.
class QuietStart {
  public:
    QuietStart() {
        s_savedError = ::dup(STDERR_FILENO);
        const int held = ::memfd_create("tokiwaza-update-start", MFD_CLOEXEC);
        if (s_savedError >= 0 && held >= 0 && ::dup2(held, STDERR_FILENO) >= 0) {
            s_heldError = held;
        } else if (held >= 0) {
            ::close(held);
        }
        m_previous = qInstallMessageHandler(&QuietStart::hold);
    }
    ~QuietStart() { release(); }
    QuietStart(const QuietStart&) = delete;
    QuietStart& operator=(const QuietStart&) = delete;

    void release() {
        if (m_released) {
            return;
        }
        m_released = true;
        const int held = restoreError();
        if (held >= 0) {
            char buffer[4096];
            ssize_t got = 0;
            off_t offset = 0;
            while ((got = ::pread(held, buffer, sizeof buffer, offset)) > 0) {
                writeAll(STDERR_FILENO, buffer, static_cast<size_t>(got));
                offset += got;
            }
            ::close(held);
        }
        qInstallMessageHandler(m_previous);
        std::vector<Held> messages;
        {
            QMutexLocker lock(&s_mutex);
            messages.swap(s_messages);
        }
        for (const Held& message : messages) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
            if (m_previous != nullptr) {
                m_previous(message.type, context, message.text);
            } else {
                qt_message_output(message.type, context, message.text);
            }
        }
    }

    // Puts standard error back; the held file, which the caller closes, or -1.
    static int restoreError() {
        const int held = s_heldError;
        s_heldError = -1;
        if (s_savedError >= 0) {
            ::dup2(s_savedError, STDERR_FILENO);
            ::close(s_savedError);
            s_savedError = -1;
        }
        return held;
    }

  private:
    struct Held {
        QtMsgType type;
        std::string category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            restoreError();
            endWithoutDesktop();
        }
        QMutexLocker lock(&s_mutex);
        s_messages.push_back(
            {type, context.category != nullptr ? context.category : "default", text});
    }

    QtMessageHandler m_previous = nullptr;
    bool m_released = false;
    static inline int s_savedError = -1;
    static inline int s_heldError = -1;
    static inline QMutex s_mutex;
    static inline std::vector<Held> s_messages;
};

}  // namespace

int main(int argc, char** argv) {
    // Only --help and --version are looked at; other arguments, Qt's own
    // too, are not.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            writeAll(STDOUT_FILENO, helpText(prefersJapanese()));
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            writeAll(STDOUT_FILENO, "tokiwaza-update " TOKIWAZA_VERSION "\n");
            return 0;
        }
    }
    if (namesNoDisplay()) {
        endWithoutDesktop();
    }

    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    QuietStart quietStart;
    QApplication application(qtArgc, qtArgv);
    quietStart.release();
    QApplication::setApplicationName(QStringLiteral("tokiwaza-update"));
    // The desktop entry's name, which is also the id the software centres
    // know: the window system ties the windows to the entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("invalid.tokiwaza.update"));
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
