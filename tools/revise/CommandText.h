// The words of tokiwaza-revise in its two languages: Japanese under a
// Japanese locale, English under any other (C and POSIX included), where
// every line is plain ASCII apart from the paths it names. The messages of
// the engine and the run come from the catalogue in the same language: the
// command hands it down, so the progress texts arrive already in it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Language.h"
#include "base/MessageCatalogue.h"
#include "discovery/FailureText.h"
#include "engine/OpenTypeTypes.h"

class CommandText {
  public:
    using Language = ::Language;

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

    // The messages of the layers below in this language: the renderer the
    // command hands to its run.
    const MessageCatalogue& catalogue() const { return MessageCatalogue::of(m_language); }
    // The message for a non-zero update result code of the font at `path`
    // (the wizard's own message in Japanese).
    std::string resultMessage(int32_t code, const std::string& path) const;
    // What a result code means, for "result 7 (...)".
    std::string resultMeaning(int32_t code) const;

    // Why a failure happened, said in this language.
    FailureText failureText() const {
        return FailureText(m_language);
    }

    const char* helpText() const;

  private:
    Language m_language;
};
