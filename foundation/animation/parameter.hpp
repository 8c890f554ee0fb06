#pragma once
// Named values that drive a machine: weights for blend inputs, rules for
// transitions, indices.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/reflect/describe.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

struct WeightParameter {
    float value = 0.0f;
    void describe(Describer& d) { d.field("value", value); }
    bool operator==(const WeightParameter&) const = default;
};
struct RuleParameter {
    bool value = false;
    void describe(Describer& d) { d.field("value", value); }
    bool operator==(const RuleParameter&) const = default;
};
struct IndexParameter {
    std::uint32_t value = 0;
    void describe(Describer& d) { d.field("value", value); }
    bool operator==(const IndexParameter&) const = default;
};

using Parameter = std::variant<WeightParameter, RuleParameter, IndexParameter>;

template <>
struct VariantInfo<Parameter> {
    static constexpr std::string_view name = "Parameter";
};

struct ParameterDefinition {
    std::string name;
    Parameter value;

    void describe(Describer& d) {
        d.field("name", name);
        d.field("value", value);
    }
    bool operator==(const ParameterDefinition&) const = default;
};

// Where a name was found in a container of some layout, for callers that
// ask by the same name every tick (see ParameterContainer).
struct ParameterSlot {
    std::uint64_t layout = ~std::uint64_t(0);
    std::uint32_t index = 0;
};

// Parameters in the order they were defined; a name is looked up by its
// first definition.
class ParameterContainer {
public:
    ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = default;
    ParameterContainer(ParameterContainer&& other) noexcept;
    ParameterContainer& operator=(const ParameterContainer&) = default;
    ParameterContainer& operator=(ParameterContainer&& other) noexcept;

    const Parameter* get(std::string_view name) const;
    Parameter* get_mut(std::string_view name);
    // Changes the value of an existing parameter (its kind too) or adds it.
    void set(std::string_view name, Parameter value);

    void set_weight(std::string_view name, float value) { set(name, WeightParameter{value}); }
    void set_rule(std::string_view name, bool value) { set(name, RuleParameter{value}); }
    void set_index(std::string_view name, std::uint32_t value) { set(name, IndexParameter{value}); }
    // Nothing when the name is missing or holds another kind.
    std::optional<float> weight(std::string_view name) const;
    std::optional<bool> rule(std::string_view name) const;
    std::optional<std::uint32_t> index(std::string_view name) const;
    // The same, the name found once per layout: `slot` keeps where it was
    // (or that it is missing) until the names change.
    std::optional<float> weight(std::string_view name, ParameterSlot& slot) const {
        const Parameter* p = find(name, slot);
        if (auto* w = p ? std::get_if<WeightParameter>(p) : nullptr) return w->value;
        return std::nullopt;
    }
    std::optional<bool> rule(std::string_view name, ParameterSlot& slot) const;

    // Containers with equal layouts hold the same names in the same order:
    // copies share it, any other change of the names takes a new one.
    std::uint64_t layout() const { return layout_; }
    // The same for the values: equal marks, equal definitions. A set that
    // changes a value takes a new mark, and so does any access that could
    // write one (get_mut, describe).
    std::uint64_t values_mark() const { return values_; }

    const std::vector<ParameterDefinition>& definitions() const { return definitions_; }

    void describe(Describer& d);
    bool operator==(const ParameterContainer& o) const { return definitions_ == o.definitions_; }

private:
    const Parameter* find(std::string_view name, ParameterSlot& slot) const {
        if (slot.layout != layout_) resolve(name, slot);
        // The bound holds against a definition list edited through a
        // reference kept from reflection.
        return slot.index < definitions_.size() ? &definitions_[slot.index].value : nullptr;
    }
    void resolve(std::string_view name, ParameterSlot& slot) const;
    Parameter* find_mut(std::string_view name);
    void relaid();
    void revalued();

    std::vector<ParameterDefinition> definitions_;
    // 0 is the layout without names, and the mark of its values.
    std::uint64_t layout_ = 0;
    std::uint64_t values_ = 0;
};

}  // namespace quarn
