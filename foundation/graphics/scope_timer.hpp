#pragma once
// Where a frame's GPU time goes, by debug scope. A back end that waits for
// the GPU at every scope boundary tells the timer of each boundary; the time
// since the previous boundary is charged to the innermost open scope, so a
// scope's own time leaves out the scopes nested in it and the own times of
// all scopes add up to the whole.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class ScopeTimer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;

    // One scope, told apart from a scope of the same name elsewhere by its
    // enclosing scopes.
    struct Entry {
        std::string name;
        std::string path;  // enclosing names and its own, joined by '/'
        std::size_t parent = kRoot;
        std::chrono::nanoseconds own{};
        std::uint64_t openings = 0;
    };
    static constexpr std::size_t kRoot = ~std::size_t(0);
    // Told of each scope as it opens (true) and closes (false), so that a
    // benchmark can bracket one pass with a query of its own.
    using Boundary = std::function<void(std::string_view name, bool opening)>;

    explicit ScopeTimer(Now now = &std::chrono::steady_clock::now);

    void enter(std::string_view name);
    // A leave without an open scope is ignored.
    void leave();
    // Time outside every scope since the last boundary is not kept; the
    // scopes and their times are forgotten, open ones included.
    void reset();

    // In the order the scopes were first opened.
    const std::vector<Entry>& entries() const { return entries_; }
    std::chrono::nanoseconds total() const;

    Boundary on_boundary;

private:
    void charge();

    Now now_;
    TimePoint last_{};
    std::vector<Entry> entries_;
    std::vector<std::size_t> open_;
};

}  // namespace quarn
