/*
 * Small formatting helpers that turn one value into one piece of text, which the nodes' debug_text
 * methods join into larger strings. They keep no state, so the order of calls does not matter.
 */
#pragma once
// Pieces of the nodes' debug texts, one form each: colours, vectors,
// matrices and optional resource references.
#include <optional>
#include <string>

#include <fmt/format.h>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn::debug_form {

inline std::string color(const Color& c) {
    return fmt::format("Color {{ r: {}, g: {}, b: {}, a: {} }}", c.r, c.g, c.b, c.a);
}
inline std::string vec2(glm::vec2 v) { return fmt::format("[{}, {}]", v.x, v.y); }
inline std::string vec3(glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }
// Column by column.
inline std::string mat4(const glm::mat4& m) {
    // glm indexes by column first, so a translation shows up in the last bracket, not at the ends
    // of the four.
    std::string out = "[";
    for (int c = 0; c < 4; ++c)
        out += fmt::format("{}[{}, {}, {}, {}]", c ? ", " : "", m[c][0], m[c][1], m[c][2], m[c][3]);
    return out + "]";
}
template <class T>
std::string resource(const ResourceHandle<T>& r) {
    return r ? r.summary() : std::string("None");
}
template <class T>
std::string optional_resource(const std::optional<ResourceHandle<T>>& r) {
    // The test is on the optional, not on the handle inside it: an engaged optional prints as
    // "Some(...)" with the handle's own summary.
    return r ? "Some(" + r->summary() + ")" : std::string("None");
}

}  // namespace quarn::debug_form
