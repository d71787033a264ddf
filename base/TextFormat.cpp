/*
 * Expands message formats in one left-to-right pass over the format alone, so a '%' inside an
 * inserted argument stays literal. The list overload hands its elements to the pointer-and-count
 * one, which holds the loop.
 */
#include "base/TextFormat.h"

#include <cstdio>

namespace {

void appendArg(std::string& out, const TextFormat::Arg& arg) {
    // The argument's own type decides the output, not the placeholder: a number given to "%@"
    // prints as decimal digits.
    if (const auto* text = std::get_if<std::string_view>(&arg)) {
        out.append(*text);
    } else {
        out.append(std::to_string(std::get<int64_t>(arg)));
    }
}

}  // namespace

std::string TextFormat::revision(uint32_t fixed) {
    char text[32];
    // 0x00018000 / 65536.0 is 1.5, shown as "1.500".
    std::snprintf(text, sizeof text, "%.3f", fixed / 65536.0);
    return text;
}

std::string TextFormat::format(std::string_view format, std::initializer_list<Arg> args) {
    return TextFormat::format(format, args.begin(), args.size());
}

std::string TextFormat::format(std::string_view format, const Arg* args, size_t count) {
    std::string out;
    out.reserve(format.size() + 64);
    const Arg* next = args;
    const Arg* const end = args + count;
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        size_t placeholder = 0;
        if (rest.starts_with("@") || rest.starts_with("d")) {
            placeholder = 2;
        } else if (rest.starts_with("ld")) {
            placeholder = 3;
        } else if (rest.starts_with("%")) {
            out.push_back('%');
            // Skipping both signs turns "%%d" into "%d" without using up an argument.
            i += 2;
            continue;
        }
        // Only the '%' is copied; the letters after it follow as plain text, so an unfilled "%ld"
        // survives whole.
        if (placeholder == 0 || next == end) {
            out.push_back(c);
            ++i;
            continue;
        }
        appendArg(out, *next++);
        i += placeholder;
    }
    return out;
}
