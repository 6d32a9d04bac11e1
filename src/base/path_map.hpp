#pragma once
// Per-photo maps and sets keyed by full path (compared component by component).
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace base {

struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const noexcept { return std::filesystem::hash_value(p); }
};

template <class T>
using PathMap = std::unordered_map<std::filesystem::path, T, PathHash>;
using PathSet = std::unordered_set<std::filesystem::path, PathHash>;

}  // namespace base
