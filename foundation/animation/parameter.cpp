#include "foundation/animation/parameter.hpp"

namespace quarn {

const Parameter* ParameterContainer::get(std::string_view name) const {
    for (const ParameterDefinition& d : definitions_)
        if (d.name == name) return &d.value;
    return nullptr;
}

Parameter* ParameterContainer::get_mut(std::string_view name) {
    for (ParameterDefinition& d : definitions_)
        if (d.name == name) return &d.value;
    return nullptr;
}

void ParameterContainer::set(std::string_view name, Parameter value) {
    if (Parameter* p = get_mut(name)) *p = std::move(value);
    else definitions_.push_back({std::string(name), std::move(value)});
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

}  // namespace quarn
