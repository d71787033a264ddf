// "%@", "%d" and "%ld" formatting of the program's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

class TextFormat {
public:
    using Arg = std::variant<std::string_view, int64_t>;

    // Replaces each placeholder, left to right, with the next argument:
    // "%@" takes a string, "%d" and "%ld" take a number. "%%" is a percent
    // sign. A placeholder without an argument left stays as it is.
    static std::string format(std::string_view format, std::initializer_list<Arg> args);
    // The same over `count` arguments at `args`.
    static std::string format(std::string_view format, const Arg* args, size_t count);

    // A 16.16 fixed-point revision as the tools show it, to three places
    // ("1.000").
    static std::string revision(uint32_t fixed);
};
