// One JSON object on one line, built field by field. Strings that are not
// valid UTF-8 (a file name on a volume can hold any bytes) have each bad
// byte replaced by U+FFFD, so the line is always valid JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class JsonLine {
  public:
    JsonLine& add(std::string_view key, std::string_view value);
    JsonLine& add(std::string_view key, const std::string& value) {
        return add(key, std::string_view(value));
    }
    JsonLine& add(std::string_view key, const char* value) {
        return add(key, std::string_view(value));
    }
    JsonLine& addNumber(std::string_view key, int64_t value);
    JsonLine& addBool(std::string_view key, bool value);
    // A string, or null when there is none.
    JsonLine& add(std::string_view key, const std::optional<std::string>& value);
    JsonLine& addNull(std::string_view key);

    // The object's text, without a line break.
    std::string text() const { return m_text + "}"; }

    // A JSON string literal of `value`, quotes included.
    static std::string quoted(std::string_view value);

  private:
    void key(std::string_view name);

    std::string m_text = "{";
};
