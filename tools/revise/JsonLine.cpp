#include "tools/revise/JsonLine.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at `text[i]`, or 0.
size_t sequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        if (lead == 0xED) high = 0x9F;      // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;      // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (length > text.size() - i) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string JsonLine::quoted(std::string_view value) {
    std::string out = "\"";
    for (size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                        out += escaped;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const size_t length = sequenceLength(value, i);
        if (length == 0) {
            out += "\uFFFD";
            ++i;
        } else {
            out.append(value.substr(i, length));
            i += length;
        }
    }
    out += '"';
    return out;
}

void JsonLine::key(std::string_view name) {
    if (m_text.size() > 1) {
        m_text += ',';
    }
    m_text += quoted(name);
    m_text += ':';
}

JsonLine& JsonLine::add(std::string_view name, std::string_view value) {
    key(name);
    m_text += quoted(value);
    return *this;
}

JsonLine& JsonLine::addNumber(std::string_view name, int64_t value) {
    key(name);
    m_text += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::addBool(std::string_view name, bool value) {
    key(name);
    m_text += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::add(std::string_view name, const std::optional<std::string>& value) {
    return value ? add(name, std::string_view(*value)) : addNull(name);
}

JsonLine& JsonLine::addNull(std::string_view name) {
    key(name);
    m_text += "null";
    return *this;
}
