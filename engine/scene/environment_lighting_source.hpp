#pragma once
// Where ambient and image-based light comes from: the sky box or a flat
// ambient colour.
#include <cstdint>
#include <string_view>

#include "foundation/visit/visit_field.hpp"

namespace quarn {

enum class EnvironmentLightingSource { SkyBox, AmbientColor };

template <>
struct EnumInfo<EnvironmentLightingSource> {
    static constexpr std::string_view name = "EnvironmentLightingSource";
    static constexpr std::uint32_t count = 2;
};

}  // namespace quarn
