// The wizard's language. Japanese is the source text of every window and
// message; the English translation (a Qt translation built from
// resources/translations/) is installed only when the user's interface
// languages put another language first. Under a Japanese locale, and under
// C or POSIX, nothing is installed and every text stays byte for byte what
// the program has.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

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
    // A message made from one of the program's formats, as the engine's
    // progress messages and the run's result messages are: in English the
    // same message from the English format, with the same names and
    // numbers. A message of no known format is shown as it is.
    static std::string message(const std::string& japanese);
};
