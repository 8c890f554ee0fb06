#pragma once
// Process-wide interned text. Equal texts share one entry, so copies are a
// reference-count bump and equality is a pointer compare. Entries are released
// with their last copy: interning text from files or peers cannot grow the
// table without bound.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class InternedString {
public:
    // The empty text; needs no table entry.
    InternedString() noexcept = default;
    // Thread-safe.
    explicit InternedString(std::string_view text);

    std::string_view view() const noexcept;
    std::string str() const { return std::string(view()); }
    const char* c_str() const noexcept;
    bool empty() const noexcept { return !entry_; }
    std::size_t size() const noexcept { return view().size(); }

    // 64-bit Fx hash of the text, computed once when interned.
    std::uint64_t hash() const noexcept;

    friend bool operator==(const InternedString& a, const InternedString& b) noexcept {
        return a.entry_ == b.entry_;
    }
    // By text, so ordered containers of names do not depend on addresses.
    friend std::strong_ordering operator<=>(const InternedString& a, const InternedString& b) noexcept {
        if (a.entry_ == b.entry_) return std::strong_ordering::equal;
        return a.view().compare(b.view()) <=> 0;
    }
    friend bool operator==(const InternedString& a, std::string_view b) noexcept { return a.view() == b; }

    // Number of distinct texts currently interned (for tests and diagnostics).
    static std::size_t live_count();

    struct Entry;

private:
    std::shared_ptr<const Entry> entry_;
};

}  // namespace quarn

template <>
struct std::hash<quarn::InternedString> {
    std::size_t operator()(const quarn::InternedString& s) const noexcept { return std::size_t(s.hash()); }
};
