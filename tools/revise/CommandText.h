// The words of tokiwaza-revise in its two languages: Japanese under a
// Japanese locale, English under any other (C and POSIX included), where
// every line is plain ASCII apart from the paths it names. The messages of
// the engine and the run come from the catalogue in the same language: the
// command hands it down, so the progress texts arrive already in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Failure.h"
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

    // Why a copy of a font is not revised, as one sentence: the search set
    // it aside (not a regular file, damaged, another font under its name) or
    // the job would refuse it (a damaged table, a link root does not follow,
    // a base the sabun file does not fit).
    std::string refusal(const Failure& failure) const;
    // The same as a word for --json ("damaged", "wrong-base", "link-refused").
    static const char* refusalName(const Failure& failure);

    const char* helpText() const;

  private:
    Language m_language;
};
