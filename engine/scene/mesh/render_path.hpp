#pragma once
// How a mesh's surfaces are drawn and how its subtree is batched.
#include <cstdint>
#include <string_view>

#include "foundation/visit/visit_field.hpp"

namespace quarn {

enum class RenderPath : std::uint32_t { Deferred, Forward };
enum class BatchingMode : std::uint32_t { None, Static, Dynamic };

template <>
struct EnumInfo<RenderPath> {
    static constexpr std::string_view name = "RenderPath";
    static constexpr std::uint32_t count = 2;
};
template <>
struct EnumInfo<BatchingMode> {
    static constexpr std::string_view name = "BatchingMode";
    static constexpr std::uint32_t count = 3;
};

}  // namespace quarn
