/*
 * Keeps the scopes as a tree in one vector, linked by parent index, with a stack of the indices
 * now open. Both enter and leave charge the elapsed time before they change that stack.
 */
#include "foundation/graphics/scope_timer.hpp"

#include <utility>

namespace quarn {

ScopeTimer::ScopeTimer(Now now) : now_(std::move(now)) {}

// With A opened at 0, B inside it from 3 to 5, and A closed at 9, A gets 3 + 4 = 7 and B gets 2.
void ScopeTimer::charge() {
    const TimePoint at = now_();
    if (!open_.empty()) entries_[open_.back()].own += at - last_;
    last_ = at;
}

void ScopeTimer::enter(std::string_view name) {
    charge();
    const std::size_t parent = open_.empty() ? kRoot : open_.back();
    std::size_t found = entries_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].parent == parent && entries_[i].name == name) {
            found = i;
            break;
        }
    if (found == entries_.size()) {
        std::string path = parent == kRoot ? std::string(name) : entries_[parent].path + "/" + std::string(name);
        entries_.push_back(Entry{std::string(name), std::move(path), parent, {}, 0});
    }
    ++entries_[found].openings;
    open_.push_back(found);
    if (on_boundary) on_boundary(name, true);
}

void ScopeTimer::leave() {
    if (open_.empty()) return;
    charge();
    if (on_boundary) on_boundary(entries_[open_.back()].name, false);
    open_.pop_back();
}

void ScopeTimer::reset() {
    entries_.clear();
    // The stack holds indices into entries_, so the two must be cleared together.
    open_.clear();
    last_ = now_();
}

std::chrono::nanoseconds ScopeTimer::total() const {
    std::chrono::nanoseconds sum{};
    for (const Entry& e : entries_) sum += e.own;
    return sum;
}

}  // namespace quarn
