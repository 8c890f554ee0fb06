#include "foundation/util/interned_string.hpp"

#include <mutex>
#include <unordered_map>

#include "foundation/util/fx_hash.hpp"

namespace quarn {

struct InternedString::Entry {
    std::string text;
    std::uint64_t hash = 0;
};

namespace {

struct Slot {
    const InternedString::Entry* raw;
    std::weak_ptr<const InternedString::Entry> weak;
};

// Keys view the text of the entry they map to, so an entry leaves the map
// before it is destroyed.
// Recursive: should the shared_ptr set-up throw, the deleter runs while the
// interning thread still holds the lock.
struct Table {
    std::recursive_mutex mutex;
    std::unordered_map<std::string_view, Slot> map;
};

Table& table() {
    // Never destroyed: strings in static objects may outlive any ordering.
    static Table* t = new Table;
    return *t;
}

std::uint64_t text_hash(std::string_view text) {
    FxHasher h;
    h.write_bytes(text);
    return h.finish();
}

}  // namespace

InternedString::InternedString(std::string_view text) {
    if (text.empty()) return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.map.find(text); it != t.map.end()) {
        if (auto live = it->second.weak.lock()) {
            entry_ = std::move(live);
            return;
        }
        // The last copy is going away and its deleter waits for the lock;
        // it will see that the slot is no longer its own.
        t.map.erase(it);
    }
    auto* raw = new Entry{std::string(text), text_hash(text)};
    std::shared_ptr<const Entry> entry(raw, [](const Entry* e) {
        Table& tb = table();
        {
            std::lock_guard l(tb.mutex);
            auto it = tb.map.find(e->text);
            if (it != tb.map.end() && it->second.raw == e) tb.map.erase(it);
        }
        delete e;
    });
    t.map.emplace(std::string_view(raw->text), Slot{raw, entry});
    entry_ = std::move(entry);
}

std::string_view InternedString::view() const noexcept {
    return entry_ ? std::string_view(entry_->text) : std::string_view();
}

const char* InternedString::c_str() const noexcept { return entry_ ? entry_->text.c_str() : ""; }

std::uint64_t InternedString::hash() const noexcept {
    static const std::uint64_t empty_hash = text_hash({});
    return entry_ ? entry_->hash : empty_hash;
}

std::size_t InternedString::live_count() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.map.size();
}

}  // namespace quarn
