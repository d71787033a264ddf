/*
 * Works on the path text alone: the file system is not consulted, and "." and ".." are ordinary
 * components. The component functions first drop trailing slashes, whereas the extension functions
 * take the path as given. Results are new strings, independent of the views passed in.
 */
#include "base/PathTool.h"

namespace {

std::string_view trimTrailingSlashes(std::string_view path) {
    // The size test keeps one slash, so "/" and "//" both end up as the root.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

}  // namespace

std::string PathTool::lastPathComponent(std::string_view path) {
    path = trimTrailingSlashes(path);
    if (path == "/") {
        return "/";
    }
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathTool::deletingLastPathComponent(std::string_view path) {
    path = trimTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return "";
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

std::string PathTool::appendingPathComponent(std::string_view path, std::string_view component) {
    // Leading slashes go so that "/a/" and "/b" join as "/a/b".
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    std::string out(trimTrailingSlashes(path));
    if (out.empty()) {
        return std::string(component);
    }
    // After trimming, only the root still ends in a slash.
    if (out.back() != '/') {
        out.push_back('/');
    }
    out.append(component);
    return out;
}

std::string PathTool::deletingPathExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot before the last component belongs to a directory name: "/a.b/c" is returned unchanged.
    if (dot == std::string_view::npos || dot < start) {
        return std::string(path);
    }
    return std::string(path.substr(0, dot));
}

std::string PathTool::appendingPathExtension(std::string_view path, std::string_view extension) {
    std::string out(path);
    out.push_back('.');
    out.append(extension);
    return out;
}
