/*
 * Loads what a character is drawn with and holds the text of its shadow shader. load checks that
 * the model file exists, requests it and waits, then parses the shader text; a failure at any of
 * these steps ends in its own fatal message. The shader text is part of the program, so it needs
 * no data file.
 */
#include "game/character/assets.hpp"

#include <filesystem>
#include <string>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"

namespace game::character {
namespace {

constexpr std::string_view LOG_ASSETS = "game::character::assets";

// Depth is tested but not written, so nearer surfaces cover the shadow while it hides nothing
// drawn later. The fade is 1 up to texture x 0.35, 0.5 at 0.675 and 0 at 1; with the default alpha
// of 0.7 the middle value gives an opacity of 0.35.
constexpr std::string_view kSoftShadowText = R"ron((
    name: "SoftShadow",
    resources: [
        (name: "properties", kind: PropertyGroup([
            (name: "alpha", kind: Float(value: 0.7)),
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    ],
    disabled_passes: ["GBuffer", "DirectionalShadow", "SpotShadow", "PointShadow"],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha,
                                    alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;

                out vec2 texCoord;

                void main() {
                    texCoord = vertexTexCoord;
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                in vec2 texCoord;
                out vec4 FragColor;

                void main() {
                    float fade = smoothstep(0.0, 0.65, 1.0 - texCoord.x);
                    FragColor = vec4(0.0, 0.0, 0.0, fade * properties.alpha);
                }
            "#,
        ),
    ],
))ron";

}  // namespace

// Views a string literal, so the result stays valid for the whole run.
std::string_view soft_shadow_shader_text() { return kSoftShadowText; }

CharacterAssets CharacterAssets::load(quarn::ResourceHub& hub) {
    const std::string path(kSoldierModelPath);
    // Tested before the request, so a missing file is reported with its download address and not
    // as a general load error.
    if (!hub.io()->exists(path))
        quarn::fatal_contentf("FATAL: Character model not found at '{}'. Download from {}", path,
                              kSoldierDownloadAddress);

    CharacterAssets assets;
    assets.model = hub.request<quarn::Model>(path);
    if (assets.model.wait() != quarn::LoadStateKind::Ok) {
        // Can be empty although the state isn't Ok, hence the fallback text below.
        const auto error = assets.model.load_error();
        quarn::fatal_contentf("FATAL: Failed to load character model '{}': {}", path,
                              error ? error->debug_text() : std::string("not loaded"));
    }
    quarn::log::info(LOG_ASSETS, "Loaded character model with embedded animations: {}", path);

    auto definition = quarn::ShaderDefinition::from_str(kSoftShadowText);
    if (!definition) quarn::fatal_contentf("FATAL: SoftShadow shader RON failed to parse: {}", definition.error().to_string());
    // Moves the parsed definition into an asset made in memory. The check above has to come first,
    // because the result is dereferenced here.
    assets.soft_shadow_shader =
        quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(quarn::ShaderAsset(std::move(*definition)));
    return assets;
}

}  // namespace game::character
