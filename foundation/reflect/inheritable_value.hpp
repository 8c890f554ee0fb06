#pragma once
// A field wrapper holding a value and a flags byte. Bit 0 (modified): the
// value was set here and no longer follows the model resource it came from.
// Bit 1 (needs sync): the value changed since it was last pushed into a back
// end. Values made by code start modified.
#include <cstdint>
#include <utility>

namespace quarn {

class InheritableFlags {
public:
    static constexpr std::uint8_t MODIFIED = 1;
    static constexpr std::uint8_t NEEDS_SYNC = 2;

    std::uint8_t flags() const { return flags_; }
    void set_flags(std::uint8_t flags) { flags_ = flags; }

    bool is_modified() const { return flags_ & MODIFIED; }
    void mark_modified() { flags_ |= MODIFIED; }
    void mark_unmodified() { flags_ &= std::uint8_t(~MODIFIED); }

    bool needs_sync() const { return flags_ & NEEDS_SYNC; }
    void mark_needs_sync() { flags_ |= NEEDS_SYNC; }
    void clear_needs_sync() { flags_ &= std::uint8_t(~NEEDS_SYNC); }
    // Reads and clears the needs-sync mark.
    bool take_needs_sync() {
        bool was = needs_sync();
        clear_needs_sync();
        return was;
    }

protected:
    explicit InheritableFlags(std::uint8_t flags) : flags_(flags) {}

private:
    std::uint8_t flags_;
};

template <class T>
class InheritableValue : public InheritableFlags {
public:
    using value_type = T;

    InheritableValue() : InheritableFlags(MODIFIED), value_() {}
    InheritableValue(T value) : InheritableFlags(MODIFIED), value_(std::move(value)) {}

    static InheritableValue modified(T value) { return InheritableValue(std::move(value), MODIFIED); }
    static InheritableValue unmodified(T value) { return InheritableValue(std::move(value), 0); }

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores the value, marks it modified and needing sync; gives the old one.
    T set(T value) {
        mark_modified();
        mark_needs_sync();
        return std::exchange(value_, std::move(value));
    }
    // Mutable access that counts as a change (marks as set() does).
    T& get_mut() {
        mark_modified();
        mark_needs_sync();
        return value_;
    }
    // Plain write and access that leave the flags alone.
    T set_silent(T value) { return std::exchange(value_, std::move(value)); }
    T& get_mut_silent() { return value_; }

    bool operator==(const InheritableValue& o) const { return value_ == o.value_; }
    bool operator==(const T& o) const { return value_ == o; }

private:
    InheritableValue(T value, std::uint8_t flags) : InheritableFlags(flags), value_(std::move(value)) {}

    T value_;
};

}  // namespace quarn
