#pragma once
// Per-photo maps and sets keyed by full path (compared component by component).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace base {

// The text of a path as the system holds it (bytes, or UTF-16 on Windows).
using PathText = std::basic_string_view<std::filesystem::path::value_type>;

inline constexpr bool is_separator(std::filesystem::path::value_type c) noexcept {
#ifdef _WIN32
    return c == L'/' || c == L'\\';
#else
    return c == '/';
#endif
}

// True when the text must be compared component by component: it has two separators in a row
// (or, on Windows, a separator other than the preferred one).
inline bool repeats_separator(PathText text) noexcept {
    for (std::size_t i = 0; i < text.size(); ++i) {
#ifdef _WIN32
        if (text[i] == L'/') return true;
#endif
        if (i > 0 && is_separator(text[i]) && is_separator(text[i - 1])) return true;
    }
    return false;
}

// Hashes the path's text, with runs of separators counted as one (and on Windows either
// separator as the preferred one) so that two paths equal component by component ("a//b" and
// "a/b") hash alike, without splitting it into components (the standard library's hash_value
// builds every component, which dominated the per-frame walks over large folders).
struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const noexcept {
        using Char = std::filesystem::path::value_type;
        const PathText text(p.native());
        if (!repeats_separator(text)) return std::hash<PathText>{}(text);
        std::basic_string<Char> collapsed;
        collapsed.reserve(text.size());
        for (const Char c : text) {
            if (!is_separator(c)) collapsed.push_back(c);
            else if (collapsed.empty() || collapsed.back() != std::filesystem::path::preferred_separator)
                collapsed.push_back(std::filesystem::path::preferred_separator);
        }
        return std::hash<PathText>{}(collapsed);
    }
};

// Component-by-component equality, decided on the text alone when neither path repeats a
// separator (then equal components and equal text are the same thing).
struct PathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
        const PathText x(a.native()), y(b.native());
        if (x == y) return true;
        if (!repeats_separator(x) && !repeats_separator(y)) return false;
        return a == b;
    }
};

template <class T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash, PathEqual>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash, PathEqual>;

}  // namespace base
