/*
 * Keeps named parameters in a flat list searched from the front, and stamps the container with two
 * marks taken from one shared counter. The layout mark changes when names may have changed, the
 * values mark when a value may have. A caller that keeps a ParameterSlot pays for the name search
 * again just when the slot's layout differs from the container's; otherwise it reads straight from
 * the stored position.
 */
#include "foundation/animation/parameter.hpp"

#include <atomic>

namespace quarn {
namespace {

// The largest index fails the bound check in find, so a slot also remembers that a name is absent
// without searching again.
constexpr std::uint32_t MISSING = ~std::uint32_t(0);

std::atomic<std::uint64_t> next_layout{1};

}  // namespace

ParameterContainer::ParameterContainer(ParameterContainer&& other) noexcept
    : definitions_(std::move(other.definitions_)), layout_(other.layout_), values_(other.values_) {
    // A moved-from vector has unspecified contents; clearing it makes the source agree with the
    // zero marks it is given.
    other.definitions_.clear();
    other.layout_ = 0;
    other.values_ = 0;
}

ParameterContainer& ParameterContainer::operator=(ParameterContainer&& other) noexcept {
    // Without this, moving a container onto itself would end in the clear below and lose every
    // definition.
    if (this == &other) return *this;
    definitions_ = std::move(other.definitions_);
    layout_ = other.layout_;
    values_ = other.values_;
    other.definitions_.clear();
    other.layout_ = 0;
    other.values_ = 0;
    return *this;
}

// Layouts and value marks draw from one counter: neither repeats.
void ParameterContainer::relaid() { layout_ = next_layout.fetch_add(1, std::memory_order_relaxed); }
void ParameterContainer::revalued() { values_ = next_layout.fetch_add(1, std::memory_order_relaxed); }

void ParameterContainer::describe(Describer& d) {
    // Readers and reflection may rename, add or drop definitions.
    relaid();
    revalued();
    d.type("ParameterContainer");
    d.field("definitions", definitions_);
}

void ParameterContainer::resolve(std::string_view name, ParameterSlot& slot) const {
    slot.layout = layout_;
    // Set before the search, so a name that is not found leaves the slot resolved as missing for
    // this layout.
    slot.index = MISSING;
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
        if (definitions_[i].name != name) continue;
        slot.index = std::uint32_t(i);
        return;
    }
}

const Parameter* ParameterContainer::get(std::string_view name) const {
    for (const ParameterDefinition& d : definitions_)
        if (d.name == name) return &d.value;
    return nullptr;
}

Parameter* ParameterContainer::find_mut(std::string_view name) {
    for (ParameterDefinition& d : definitions_)
        if (d.name == name) return &d.value;
    return nullptr;
}

Parameter* ParameterContainer::get_mut(std::string_view name) {
    Parameter* p = find_mut(name);
    // The caller may write through it.
    if (p) revalued();
    return p;
}

void ParameterContainer::set(std::string_view name, Parameter value) {
    if (Parameter* p = find_mut(name)) {
        // An equal value keeps the old mark. A NaN weight never equals itself, so setting it again
        // takes a new mark each time.
        if (*p == value) return;
        *p = std::move(value);
        // The layout stays even when the kind changes: slots hold a position, and the readers
        // check the kind on each call.
        revalued();
        return;
    }
    // Growing the list may move it, so pointers handed out earlier by get or get_mut do not
    // outlast adding a name.
    definitions_.push_back({std::string(name), std::move(value)});
    relaid();
    revalued();
}

std::optional<float> ParameterContainer::weight(std::string_view name) const {
    const Parameter* p = get(name);
    if (!p) return std::nullopt;
    if (auto* w = std::get_if<WeightParameter>(p)) return w->value;
    return std::nullopt;
}

std::optional<bool> ParameterContainer::rule(std::string_view name) const {
    const Parameter* p = get(name);
    if (!p) return std::nullopt;
    if (auto* r = std::get_if<RuleParameter>(p)) return r->value;
    return std::nullopt;
}

std::optional<std::uint32_t> ParameterContainer::index(std::string_view name) const {
    const Parameter* p = get(name);
    if (!p) return std::nullopt;
    if (auto* i = std::get_if<IndexParameter>(p)) return i->value;
    return std::nullopt;
}

std::optional<bool> ParameterContainer::rule(std::string_view name, ParameterSlot& slot) const {
    const Parameter* p = find(name, slot);
    if (auto* r = p ? std::get_if<RuleParameter>(p) : nullptr) return r->value;
    return std::nullopt;
}

}  // namespace quarn
