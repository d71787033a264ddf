// The wizard's language. Japanese is the source text of every window and
// message; the English translation of the windows (a Qt translation built
// from resources/translations/) is installed only when the user's
// interface languages put another language first, and then the messages of
// the layers below are rendered from the English of their catalogue
// (base/MessageCatalogue.h). Under a Japanese locale, and under C or POSIX,
// nothing is installed and every text stays byte for byte what the program
// has.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "base/MessageRenderer.h"

class WizardLanguage {
  public:
    // Whether a locale named `localeName` (QLocale's name: "C", "ja_JP",
    // ...) with these interface languages, most preferred first, asks for
    // the translation.
    static bool isTranslationWanted(const QString& localeName, const QStringList& uiLanguages);

    // Installs the translation into the application when the system locale
    // asks for it. Once per process; later calls only say whether it is
    // installed.
    static bool install();
    static bool isInstalled();

    // A text of the wizard (one of wizardtext's) in the wizard's language.
    static std::string text(const char* japanese);
    // The renderer of the messages of the engine, the search and the run
    // (the progress texts, a run's result) in the wizard's language: the
    // program's own Japanese texts unless the translation is installed.
    static const MessageRenderer& renderer();
};
