// Path string operations: components and extensions, '/' as separator.
#pragma once

#include <string>
#include <string_view>

class PathTool {
public:
    // "/a/b/c.otf" -> "c.otf"; a trailing '/' is ignored; "/" -> "/".
    static std::string lastPathComponent(std::string_view path);
    // "/a/b/c.otf" -> "/a/b"; "/a" -> "/"; "a" -> "".
    static std::string deletingLastPathComponent(std::string_view path);
    // Joins with exactly one '/' between the two.
    static std::string appendingPathComponent(std::string_view path, std::string_view component);
    // Removes the last '.' of the last component and what follows it.
    static std::string deletingPathExtension(std::string_view path);
    // Appends '.' and the extension.
    static std::string appendingPathExtension(std::string_view path, std::string_view extension);
};
