// "%@", "%d" and "%ld" formatting of the program's messages.
#pragma once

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
};
