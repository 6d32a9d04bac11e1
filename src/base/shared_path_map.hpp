#pragma once
// A per-photo map whose copies share their contents until one of them changes.
//
// The map is cut into a fixed number of parts by key hash. A copy shares every part (it costs a
// pointer a part, whatever the size), and a change made to a map copies the one part it touches
// when that part is still shared. So the folder's catalogue can be handed to a save in a moment
// while the UI thread goes on changing its own entries, and a rating made during that save costs
// the copy of one part, not of the whole catalogue.
//
// A map and its copies may live on different threads: each is used by one thread at a time, and
// a part is written only by a map that holds it alone (its count of holders, an atomic, is read
// with acquire ordering, so whatever the last other holder read of it comes before the write).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "base/path_map.hpp"

namespace base {

template <class T>
class SharedPathMap {
public:
    using key_type = std::filesystem::path;
    using mapped_type = T;
    using Inner = PathMap<T>;
    using value_type = typename Inner::value_type;
    using node_type = typename Inner::node_type;
    static constexpr std::size_t kParts = 256;

private:
    struct Part {
        std::atomic<std::size_t> holders{1};
        Inner map;
    };

    // A counted hold on one part; null for a part nothing was ever put in.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(Part* p) : p_(p) {}
        Hold(const Hold& o) : p_(o.p_) {
            if (p_) p_->holders.fetch_add(1, std::memory_order_relaxed);
        }
        Hold(Hold&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
        Hold& operator=(Hold o) noexcept {
            std::swap(p_, o.p_);
            return *this;
        }
        ~Hold() {
            if (p_ && p_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
        }
        Part* get() const { return p_; }
        bool alone() const { return p_ && p_->holders.load(std::memory_order_acquire) == 1; }

    private:
        Part* p_ = nullptr;
    };

    using Parts = std::array<Hold, kParts>;

    static std::size_t part_of(const key_type& key) {
        // The inner maps hash the same text: the part takes the hash's high bits, mixed.
        const std::uint64_t h = static_cast<std::uint64_t>(PathHash{}(key)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 56) % kParts;
    }

    // The part for `key`, held alone by this map (copied first when shared, made when missing).
    Inner& own(std::size_t i) {
        Hold& h = parts_[i];
        if (!h.get()) h = Hold(new Part);
        else if (!h.alone()) {
            auto* copy = new Part;
            try {
                copy->map = h.get()->map;
            } catch (...) {
                delete copy;
                throw;
            }
            h = Hold(copy);
        }
        return h.get()->map;
    }
    const Inner* peek(std::size_t i) const { return parts_[i].get() ? &parts_[i].get()->map : nullptr; }

    template <bool Const>
    class Iter {
        using Owner = std::conditional_t<Const, const SharedPathMap, SharedPathMap>;
        using InnerIt = std::conditional_t<Const, typename Inner::const_iterator, typename Inner::iterator>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename Inner::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iter() = default;
        Iter(Owner* m, std::size_t part, InnerIt it) : m_(m), part_(part), it_(it) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& o) : m_(o.m_), part_(o.part_), it_(o.it_) {}

        reference operator*() const { return *it_; }
        pointer operator->() const { return &*it_; }
        Iter& operator++() {
            ++it_;
            settle();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iter& a, const Iter& b) {
            if (a.part_ != b.part_) return false;
            return a.part_ == kParts || a.it_ == b.it_;
        }

    private:
        friend class SharedPathMap;
        template <bool>
        friend class Iter;
        // Moves past the end of a part to the first entry of the next one that has any.
        void settle() {
            while (part_ < kParts && it_ == end_of(part_)) {
                ++part_;
                if (part_ == kParts) return;
                if (auto* inner = map_of(part_)) it_ = inner->begin();
                else it_ = InnerIt{};
            }
        }
        auto* map_of(std::size_t i) const { return m_->parts_[i].get() ? &m_->parts_[i].get()->map : nullptr; }
        InnerIt end_of(std::size_t i) const {
            auto* inner = map_of(i);
            return inner ? inner->end() : InnerIt{};
        }

        Owner* m_ = nullptr;
        std::size_t part_ = kParts;
        InnerIt it_{};
    };

public:
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    SharedPathMap() = default;
    SharedPathMap(const SharedPathMap&) = default;
    SharedPathMap(SharedPathMap&& o) noexcept : parts_(std::move(o.parts_)), size_(std::exchange(o.size_, 0)) {}
    SharedPathMap& operator=(const SharedPathMap& o) {
        if (this != &o) {
            parts_ = o.parts_;
            size_ = o.size_;
        }
        return *this;
    }
    SharedPathMap& operator=(SharedPathMap&& o) noexcept {
        if (this != &o) {
            parts_ = std::move(o.parts_);
            for (Hold& h : o.parts_) h = Hold();
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    // Takes the entries of a plain map (moved, not copied).
    explicit SharedPathMap(Inner&& plain) {
        // Each part is made at its final size once, rather than grown (a growth hashes every
        // path again).
        const std::size_t each = plain.size() / kParts + plain.size() / (4 * kParts) + 1;
        if (plain.size() >= kParts)
            for (std::size_t i = 0; i < kParts; ++i) own(i).reserve(each);
        while (!plain.empty()) {
            auto node = plain.extract(plain.begin());
            const std::size_t i = part_of(node.key());
            own(i).insert(std::move(node));
            ++size_;
        }
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const_iterator begin() const {
        const_iterator it(this, 0, peek(0) ? peek(0)->begin() : typename Inner::const_iterator{});
        it.settle();
        return it;
    }
    const_iterator end() const { return const_iterator(this, kParts, {}); }
    // Looking up and iterating read only, even on a map that may change (a lookup that could
    // change the entry would copy its part whenever a save holds a copy): a change goes through
    // operator[], insert_or_assign, try_emplace, erase or extract.
    const_iterator find(const key_type& key) const {
        const std::size_t i = part_of(key);
        const Inner* inner = peek(i);
        if (!inner) return end();
        auto it = inner->find(key);
        return it == inner->end() ? end() : const_iterator(this, i, it);
    }
    bool contains(const key_type& key) const { return find(key) != end(); }

    const T& at(const key_type& key) const {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("SharedPathMap::at");
        return it->second;
    }
    T& operator[](const key_type& key) {
        Inner& inner = own(part_of(key));
        auto [it, made] = inner.try_emplace(key);
        if (made) ++size_;
        return it->second;
    }

    template <class V>
    std::pair<iterator, bool> insert_or_assign(const key_type& key, V&& value) {
        const std::size_t i = part_of(key);
        auto [it, made] = own(i).insert_or_assign(key, std::forward<V>(value));
        if (made) ++size_;
        return {iterator(this, i, it), made};
    }
    template <class... A>
    std::pair<iterator, bool> try_emplace(const key_type& key, A&&... args) {
        const std::size_t i = part_of(key);
        auto [it, made] = own(i).try_emplace(key, std::forward<A>(args)...);
        if (made) ++size_;
        return {iterator(this, i, it), made};
    }

    std::size_t erase(const key_type& key) {
        const std::size_t i = part_of(key);
        if (!peek(i) || !peek(i)->contains(key)) return 0;
        own(i).erase(key);
        --size_;
        return 1;
    }
    node_type extract(const key_type& key) {
        const std::size_t i = part_of(key);
        if (!peek(i) || !peek(i)->contains(key)) return {};
        --size_;
        return own(i).extract(key);
    }
    void clear() {
        for (Hold& h : parts_) h = Hold();
        size_ = 0;
    }

    // The parts that hold entries, and those of them another copy holds as well (for tests).
    std::size_t parts_in_use() const {
        std::size_t n = 0;
        for (const Hold& h : parts_)
            if (h.get()) ++n;
        return n;
    }
    std::size_t shared_parts() const {
        std::size_t n = 0;
        for (const Hold& h : parts_)
            if (h.get() && !h.alone()) ++n;
        return n;
    }


    friend bool operator==(const SharedPathMap& a, const SharedPathMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a) {
            auto it = b.find(k);
            if (it == b.end() || !(it->second == v)) return false;
        }
        return true;
    }

private:
    Parts parts_{};
    std::size_t size_ = 0;
};

}  // namespace base
