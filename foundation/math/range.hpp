#pragma once
// A half-open range [start, end); stored in the field tree as a region
// {"Start", "End"}.
#include <cstddef>

namespace quarn {

template <class T>
struct Range {
    T start{};
    T end{};

    bool is_empty() const { return !(start < end); }
    // The number of values in the range; 0 when empty.
    std::size_t length() const { return is_empty() ? 0 : std::size_t(end - start); }

    template <class V>
    void describe(V& v) {
        v.field("start", start);
        v.field("end", end);
    }
    bool operator==(const Range&) const = default;
};

}  // namespace quarn
