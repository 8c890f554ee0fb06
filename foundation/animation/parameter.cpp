#include "foundation/animation/parameter.hpp"

namespace quarn {
namespace {

// Names are only ever appended, so a definition found once keeps its place
// and stays the first of its name.
const Parameter* find_hinted(const std::vector<ParameterDefinition>& definitions, std::string_view name,
                             std::uint32_t& hint) {
    if (hint < definitions.size() && definitions[hint].name == name) return &definitions[hint].value;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (definitions[i].name != name) continue;
        hint = std::uint32_t(i);
        return &definitions[i].value;
    }
    return nullptr;
}

}  // namespace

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

std::optional<float> ParameterContainer::weight(std::string_view name, std::uint32_t& hint) const {
    const Parameter* p = find_hinted(definitions_, name, hint);
    if (auto* w = p ? std::get_if<WeightParameter>(p) : nullptr) return w->value;
    return std::nullopt;
}

std::optional<bool> ParameterContainer::rule(std::string_view name, std::uint32_t& hint) const {
    const Parameter* p = find_hinted(definitions_, name, hint);
    if (auto* r = p ? std::get_if<RuleParameter>(p) : nullptr) return r->value;
    return std::nullopt;
}

}  // namespace quarn
