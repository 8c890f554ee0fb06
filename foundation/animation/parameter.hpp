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

// Parameters in the order they were defined; a name is looked up by its
// first definition.
class ParameterContainer {
public:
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
    // The same, first trying the definition at `hint` and leaving there where
    // the name was found; for callers that ask by the same name every tick.
    std::optional<float> weight(std::string_view name, std::uint32_t& hint) const;
    std::optional<bool> rule(std::string_view name, std::uint32_t& hint) const;

    const std::vector<ParameterDefinition>& definitions() const { return definitions_; }

    void describe(Describer& d) {
        d.type("ParameterContainer");
        d.field("definitions", definitions_);
    }
    bool operator==(const ParameterContainer&) const = default;

private:
    std::vector<ParameterDefinition> definitions_;
};

}  // namespace quarn
