/*
 * Appends each field to m_text, which starts as an opening brace; text() adds the closing brace to
 * a copy, so fields can still follow after it is read. Names and string values both pass through
 * quoted.
 */
#include "tools/revise/JsonLine.h"

#include <cstdio>

#include "platform/TextCodec.h"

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
        int32_t codePoint = 0;
        // Returns the bytes consumed and, for an ill-formed sequence, a negative code point. The
        // loop moves on by that length, so it must be at least 1. Well-formed characters are
        // copied unchanged.
        const size_t length = TextCodec::nextCharacter(value, i, codePoint);
        if (codePoint < 0) {
            // One U+FFFD for each byte of an ill-formed sequence.
            for (size_t k = 0; k < length; ++k) {
                out += "\uFFFD";
            }
        } else {
            out.append(value.substr(i, length));
        }
        i += length;
    }
    out += '"';
    return out;
}

void JsonLine::key(std::string_view name) {
    // A size of 1 is the brace alone, so the first field gets no comma. Names are not checked for
    // duplicates; adding one twice writes it twice.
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
    // A missing value still writes its field, as null, which keeps it distinct from an empty
    // string.
    return value ? add(name, std::string_view(*value)) : addNull(name);
}

JsonLine& JsonLine::addNull(std::string_view name) {
    key(name);
    m_text += "null";
    return *this;
}
