#pragma once
// Bundles by their 64-bit key. A key is a hash, so two different bundles
// may share one; a hit counts only when the caller's test says the bundle
// is the one asked for, and otherwise the next key of a fixed probe
// sequence is tried. A collision thus costs a second bundle, never the
// geometry of one mesh drawn with the instances of another.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace quarn {

class BundleKeyMap {
public:
    struct Lookup {
        // The matching bundle, when there is one.
        std::optional<std::size_t> index;
        // The key the bundle is (or would be) stored under.
        std::uint64_t key = 0;
    };

    // The key that follows `key` when `key` is taken by another bundle.
    static std::uint64_t next_probe(std::uint64_t key);

    template <class Matches>
    Lookup find(std::uint64_t key, Matches&& matches) const {
        for (;;) {
            const auto it = map_.find(key);
            if (it == map_.end()) return {std::nullopt, key};
            if (matches(it->second)) return {it->second, key};
            key = next_probe(key);
        }
    }
    // The key must come from a find that found no bundle.
    void insert(std::uint64_t key, std::size_t index) { map_.emplace(key, index); }
    void reserve(std::size_t n) { map_.reserve(n); }
    void clear() { map_.clear(); }
    std::size_t size() const { return map_.size(); }
    // The bundle index under exactly this key.
    std::optional<std::size_t> at(std::uint64_t key) const {
        const auto it = map_.find(key);
        return it == map_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

private:
    std::unordered_map<std::uint64_t, std::size_t> map_;
};

}  // namespace quarn
