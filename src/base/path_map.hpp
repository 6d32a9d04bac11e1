#pragma once
// Per-photo maps and sets keyed by full path (compared component by component).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace base {

// Hashes the path's text, with runs of separators counted as one so that two paths equal
// component by component ("a//b" and "a/b") hash alike, without splitting it into components
// (the standard library's hash_value builds every component, which dominated the per-frame
// walks over large folders).
// True when the text has two separators in a row.
inline bool repeats_separator(std::string_view text) noexcept {
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == '/' && text[i - 1] == '/') return true;
    return false;
}

struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const noexcept {
        const std::string_view text(p.native());
        if (!repeats_separator(text)) return std::hash<std::string_view>{}(text);
        std::string collapsed;
        collapsed.reserve(text.size());
        for (const char c : text)
            if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed.push_back(c);
        return std::hash<std::string_view>{}(collapsed);
    }
};

// Component-by-component equality, decided on the text alone when neither path repeats a
// separator (then equal components and equal text are the same thing).
struct PathEqual {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const noexcept {
        const std::string_view x(a.native()), y(b.native());
        if (x == y) return true;
        if (!repeats_separator(x) && !repeats_separator(y)) return false;
        return a == b;
    }
};

template <class T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash, PathEqual>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash, PathEqual>;

}  // namespace base
