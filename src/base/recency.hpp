#pragma once
// A least-recently-used order of keys: `touch` makes a key the most recent, `trim` drops the
// oldest beyond a count. Every bounded cache of the program keeps its order in one of these.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/path_map.hpp"

namespace base {

template <class Key, class Hash = std::hash<Key>>
class Recency {
public:
    // Makes `key` the most recent, adding it when absent.
    void touch(const Key& key) {
        if (auto it = where_.find(key); it != where_.end()) {
            order_.splice(order_.end(), order_, it->second);
            return;
        }
        order_.push_back(key);
        where_.emplace(key, std::prev(order_.end()));
    }
    // Forgets `key`; false when it was not there.
    bool erase(const Key& key) {
        auto it = where_.find(key);
        if (it == where_.end()) return false;
        order_.erase(it->second);
        where_.erase(it);
        return true;
    }
    // Removes and returns the least recent key; none when empty.
    std::optional<Key> pop_oldest() {
        if (order_.empty()) return std::nullopt;
        Key key = std::move(order_.front());
        where_.erase(key);
        order_.pop_front();
        return key;
    }
    // Removes the least recent keys until at most `keep` remain; returns them, oldest first.
    std::vector<Key> trim(std::size_t keep) {
        std::vector<Key> out;
        while (order_.size() > keep) out.push_back(*pop_oldest());
        return out;
    }
    // The same, passing over the keys `pinned` holds to: those stay whatever their age, so
    // more than `keep` may remain.
    template <class Pinned>
    std::vector<Key> trim(std::size_t keep, const Pinned& pinned) {
        std::vector<Key> out;
        for (auto it = order_.begin(); it != order_.end() && order_.size() > keep;) {
            if (pinned(*it)) {
                ++it;
                continue;
            }
            out.push_back(*it);
            where_.erase(*it);
            it = order_.erase(it);
        }
        return out;
    }
    bool contains(const Key& key) const { return where_.count(key) != 0; }
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    void clear() {
        order_.clear();
        where_.clear();
    }
    // The keys, least recent first.
    std::vector<Key> in_order() const { return std::vector<Key>(order_.begin(), order_.end()); }

    Recency() = default;
    Recency(const Recency& other) { *this = other; }
    Recency(Recency&&) noexcept = default;
    Recency& operator=(const Recency& other) {
        if (this == &other) return *this;
        clear();
        for (const Key& key : other.order_) touch(key);
        return *this;
    }
    Recency& operator=(Recency&&) noexcept = default;

private:
    std::list<Key> order_;
    std::unordered_map<Key, typename std::list<Key>::iterator, Hash> where_;
};

// The order of photos by full path.
using PathRecency = Recency<std::filesystem::path, PathHash>;

}  // namespace base
