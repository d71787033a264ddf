// The words of tokiwaza-revise in its two languages: Japanese under a
// Japanese locale, English under any other (C and POSIX included), where
// every line is plain ASCII apart from the paths it names. The engine
// reports progress and the wizard its results in Japanese; in English the
// command says the same in English.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/OpenTypeTypes.h"

class CommandText {
  public:
    enum class Language { English, Japanese };

    explicit CommandText(Language language) : m_language(language) {}

    // The language of the locale the environment names: the first set of
    // LC_ALL, LC_MESSAGES and LANG (null or empty: not set).
    static Language fromLocale(const char* lcAll, const char* lcMessages, const char* lang);

    Language language() const { return m_language; }
    bool isJapanese() const { return m_language == Language::Japanese; }
    // The English or the Japanese text, as the language is.
    std::string pick(std::string_view english, std::string_view japanese) const {
        return std::string(isJapanese() ? japanese : english);
    }

    // A progress message of the update job in this language.
    std::string progressMessage(const std::string& message) const;
    // The message for a non-zero update result code of the font at `path`
    // (the wizard's own message in Japanese).
    std::string resultMessage(int32_t code, const std::string& path) const;
    // What a result code means, for "result 7 (...)".
    std::string resultMeaning(int32_t code) const;

    // Why a font failed, as one sentence: what could not be done, on what,
    // and the system's error. `bAdministrator`: whether the process runs
    // as root; when it does not and the system refused the access, the
    // sentence says that an administrator is needed. Empty when the cause
    // names nothing.
    std::string cause(int32_t code, const UpdateFailureCause& cause, const std::string& fontPath,
                      const std::string& temporaryFolder, bool bAdministrator) const;
    // The system's error as a sentence in this language.
    std::string errorText(int error) const;

    // The step's name in --json ("stage"); null for none.
    static const char* stepName(UpdateStep step);
    // The errno's symbolic name ("ENOSPC"); null when unknown.
    static const char* errorName(int error);

    const char* helpText() const;

  private:
    Language m_language;
};
