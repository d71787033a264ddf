/*
 * Decides once per process whether the English translation covers the Japanese source texts.
 * install() puts the system locale through isTranslationWanted, loads the translation and sets
 * gInstalled; text() and renderer() only read that flag, so until install() has succeeded both
 * give Japanese, and windows and messages change language together.
 */
#include "app/WizardLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <mutex>

#include "base/MessageCatalogue.h"

namespace {

constexpr const char* kTranslation = ":/translations/tokiwaza-update_en.qm";

std::once_flag gInstallOnce;
bool gInstalled = false;

}  // namespace

bool WizardLanguage::isTranslationWanted(const QString& localeName, const QStringList& uiLanguages) {
    // C and POSIX (whatever LANGUAGE says, as for every program) keep the
    // program's own texts, as does a Japanese first choice.
    if (localeName == QLatin1String("C") || localeName == QLatin1String("POSIX") ||
        uiLanguages.isEmpty()) {
        return false;
    }
    const QString first = uiLanguages.front();
    // The separator belongs to the prefix: "ja-JP" and "ja_JP" count as Japanese, a longer code
    // such as "jav" does not.
    return first != QLatin1String("C") && first != QLatin1String("POSIX") &&
           first != QLatin1String("ja") && !first.startsWith(QLatin1String("ja-")) &&
           !first.startsWith(QLatin1String("ja_"));
}

bool WizardLanguage::install() {
    std::call_once(gInstallOnce, [] {
        const QLocale system = QLocale::system();
        // The application must exist before the first call: returning here still uses up
        // gInstallOnce, so later calls do not try again.
        if (QCoreApplication::instance() == nullptr ||
            !isTranslationWanted(system.name(), system.uiLanguages())) {
            return;
        }
        // Owned by the application for the rest of the process.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QString::fromLatin1(kTranslation)) ||
            !QCoreApplication::installTranslator(translator)) {
            delete translator;
            return;
        }
        gInstalled = true;
    });
    return gInstalled;
}

bool WizardLanguage::isInstalled() {
    return gInstalled;
}

std::string WizardLanguage::text(const char* japanese) {
    if (!gInstalled) {
        return japanese;
    }
    // The context has to match the one wizardtext marks its texts with; a text without a
    // translation comes back in Japanese.
    return QCoreApplication::translate("MainCtrl", japanese).toStdString();
}

const MessageRenderer& WizardLanguage::renderer() {
    return MessageCatalogue::of(gInstalled ? Language::English : Language::Japanese);
}
