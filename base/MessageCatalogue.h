// Every message's renderings: for each id its Japanese text (the program's
// own, byte for byte) and its English text, stated here and nowhere else.
// A catalogue in one language is the renderer a program hands down.
#pragma once

#include <string>
#include <string_view>

#include "base/Language.h"
#include "base/Message.h"
#include "base/MessageRenderer.h"

class MessageCatalogue final : public MessageRenderer {
  public:
    explicit MessageCatalogue(Language language) : m_language(language) {}

    Language language() const { return m_language; }
    // The message in this catalogue's language: its format with the
    // arguments in order ("%@" a text, "%d" a number).
    std::string render(const Message& message) const override;

    // The format of `id` in `language`.
    static std::string_view format(MessageId id, Language language);
    // The catalogue of each language, for the whole process.
    static const MessageCatalogue& of(Language language);
    static const MessageCatalogue& japanese() { return of(Language::Japanese); }

    // What `renderer` makes of `message`; the Japanese text when no
    // renderer was handed down.
    static std::string renderWith(const MessageRenderer* renderer, const Message& message);

  private:
    Language m_language;
};
