/*
 * Builds embedded surfaces, shaders and materials in memory, without asset files. pass_text writes
 * the text of one pass, shader puts such passes into a shader definition and parses it, and
 * material_of wraps the result in a material that sets nothing further.
 */
#pragma once
// Materials and shaders for the bundle tests, written as definition texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn::render_bundle_fixture {

// One triangle of three zero static vertices.
inline SurfaceResource triangle_surface() {
    // The bytes start as zero. Their count has to match three vertices of the static layout,
    // because the result is used as a valid buffer straight away.
    std::vector<std::uint8_t> bytes(3 * sizeof(StaticVertex));
    return SurfaceResource::new_embedded(
        SurfaceData(*VertexBuffer::new_with_layout(static_vertex_layout(), 3, std::move(bytes)),
                    TriangleBuffer(std::vector<TriangleDefinition>{{{0, 1, 2}}})));
}

// A pass with depth test and, when asked, alpha blending.
inline std::string pass_text(std::string_view name, bool blend) {
    // Doubled braces come out as single ones, so both shader bodies read void main() {}. The text
    // ends in a comma, so passes can be joined by plain concatenation.
    return fmt::format(R"((
        name: "{}",
        draw_parameters: DrawParameters(cull_face: None,
            color_write: ColorMask(red: true, green: true, blue: true, alpha: true), depth_write: true,
            stencil_test: None, depth_test: Some(Less), blend: {},
            stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
            scissor_box: None),
        vertex_shader: "void main() {{}}",
        fragment_shader: "void main() {{}}",
    ))",
                       name,
                       blend ? "Some(BlendParameters(func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha, "
                               "alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha), equation: "
                               "BlendEquation(rgb: Add, alpha: Add)))"
                             : "None");
}

// resources: the resource list's items; passes: pass_text items.
inline ShaderResource shader(std::string_view name, std::string_view resources, std::string_view passes,
                             std::string_view disabled = "") {
    // The text lists disabled passes before passes, the reverse of the parameters, so the
    // arguments change places here.
    const std::string text = fmt::format(R"((name: "{}", resources: [{}], disabled_passes: [{}], passes: [{}]))", name,
                                         resources, disabled, passes);
    auto asset = ShaderAsset::from_str(text);
    // A definition that does not parse fails the calling test and prints the error with the whole
    // text.
    EXPECT_TRUE(asset.has_value()) << (asset ? "" : asset.error().to_string()) << "\n" << text;
    return ShaderResource::new_embedded(std::move(*asset));
}

inline MaterialResource material_of(const ShaderResource& shader) {
    return MaterialResource::new_embedded(MaterialAsset(shader));
}

}  // namespace quarn::render_bundle_fixture
