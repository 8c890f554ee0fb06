#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {

// Both stages get the library, so it uses no fragment-only built-ins
// (derivatives, implicit level of detail).
std::string_view shader_library() {
    return R"glsl(
// Offsets of blend shape `blendShapeIndex` for vertex `vertexIndex`. The
// storage holds three texels per vertex (position, normal and tangent
// offsets) side by side, whole vertices per row, one depth slice per shape.
void S_FetchBlendShapeOffsets(in sampler3D storage, int vertexIndex, int blendShapeIndex,
                              out vec3 position, out vec3 normal, out vec3 tangent) {
    int verticesPerRow = max(textureSize(storage, 0).x / 3, 1);
    ivec3 at = ivec3(3 * (vertexIndex % verticesPerRow), vertexIndex / verticesPerRow, blendShapeIndex);
    position = texelFetch(storage, at, 0).xyz;
    normal = texelFetch(storage, at + ivec3(1, 0, 0), 0).xyz;
    tangent = texelFetch(storage, at + ivec3(2, 0, 0), 0).xyz;
}

// Parallax occlusion: where the view ray meets the height field. toFragment
// is the normalised direction from the eye to the fragment in tangent space;
// heights equal to `center` lie on the geometric surface, and the full height
// range spans `scale` in texture coordinates.
vec2 S_ComputeParallaxTextureCoordinates(in sampler2D heightTexture, vec3 toFragment, vec2 texCoords,
                                         float center, float scale) {
    float steps = mix(32.0, 8.0, abs(toFragment.z));
    float depthStep = 1.0 / steps;
    vec2 perDepth = toFragment.xy / max(abs(toFragment.z), 0.05) * scale;
    // Start at the top of the tallest bump and step down until below the field.
    float depth = center - 1.0;
    vec2 uv = texCoords + perDepth * depth;
    float surface = center - textureLod(heightTexture, uv, 0.0).r;
    float previousDepth = depth;
    float previousSurface = surface;
    vec2 previousUv = uv;
    for (int i = 0; i < 32 && depth < surface; ++i) {
        previousDepth = depth;
        previousSurface = surface;
        previousUv = uv;
        depth += depthStep;
        uv = texCoords + perDepth * depth;
        surface = center - textureLod(heightTexture, uv, 0.0).r;
    }
    float above = previousSurface - previousDepth;
    float below = depth - surface;
    float t = above + below > 0.0 ? above / (above + below) : 0.0;
    return mix(previousUv, uv, clamp(t, 0.0, 1.0));
}
)glsl";
}

}  // namespace quarn_gl
