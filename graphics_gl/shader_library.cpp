/*
 * Supplies the GLSL text of functions shared by shaders: lighting, shadows, parallax mapping,
 * colour conversion and reads of data stored in textures. The C++ side has a single function that
 * answers a view of one literal, and the rest runs on the GPU. Inside the text, functions starting
 * with S_ are the ones to call and those starting with Internal_ are their helpers. The spot and
 * cascade shadow functions share one scheme: project the fragment, find the texels that a 9 x 9
 * grid of taps falls on, weigh each texel by its number of taps and divide the shadowed sum by 81.
 * Since GLSL needs a function declared before it is called, helpers have to stay above their
 * callers.
 */
#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {

// Both stages get the library, so its texture reads name their level of
// detail where a loop or a vertex stage would leave it undefined.
std::string_view shader_library() {
    // The view points into a string literal, so it stays valid for the whole run and nobody has to
    // free it. The text holds neither a #version line nor a main function, so it is no complete
    // shader by itself. Everything up to the closing delimiter is GLSL, its comments included, and
    // a C++ comment put inside would become part of the shader. The text must not contain the
    // delimiter's own character sequence, which would end the literal early.
    return R"glsl(// Shared functions and structures: these contents are included in all
// shaders, so any shader text may call what is defined here.

const float PI = 3.14159;

struct TPBRContext {
    vec3 lightColor;
    vec3 viewVector;
    vec3 fragmentToLight;
    vec3 fragmentNormal;
    float metallic;
    float roughness;
    vec3 albedo;
};

struct TBlendShapeOffsets {
    vec3 position;
    vec3 normal;
    vec3 tangent;
};

// Roots of a*t^2 + b*t + c = 0, the smaller first; false (and zeros) when
// there is none.
bool S_SolveQuadraticEq(float a, float b, float c, out float minT, out float maxT) {
    float discriminant = b * b - 4.0 * a * c;
    if (discriminant < 0.0) {
        minT = 0.0;
        maxT = 0.0;
        return false;
    }
    float root = sqrt(discriminant);
    float t0 = (-b - root) / (2.0 * a);
    float t1 = (-b + root) / (2.0 * a);
    minT = min(t0, t1);
    maxT = max(t0, t1);
    return true;
}

float S_LightDistanceAttenuation(float distance, float radius) {
    return clamp(1.0 - (distance * distance) / (radius * radius), 0.0, 1.0);
}

// World position to [0; 1] screen coordinates and depth.
vec3 S_Project(vec3 worldPosition, mat4 matrix) {
    vec4 screenPosition = matrix * vec4(worldPosition, 1.0);
    return (screenPosition.xyz / screenPosition.w) * 0.5 + 0.5;
}

vec3 S_UnProject(vec3 screenPos, mat4 matrix) {
    vec4 clipSpacePosition = matrix * vec4(screenPos * 2.0 - 1.0, 1.0);
    return clipSpacePosition.xyz / clipSpacePosition.w;
}

float S_DistributionGGX(vec3 N, vec3 H, float roughness) {
    float a = roughness * roughness;
    float a2 = a * a;
    float NdotH = max(dot(N, H), 0.0);
    float denominator = NdotH * NdotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * denominator * denominator);
}

float S_GeometrySchlickGGX(float NdotV, float roughness) {
    float r = roughness + 1.0;
    float k = (r * r) / 8.0;
    return NdotV / (NdotV * (1.0 - k) + k);
}

float S_GeometrySmith(vec3 N, vec3 V, vec3 L, float roughness) {
    float NdotV = max(dot(N, V), 0.0);
    float NdotL = max(dot(N, L), 0.0);
    return S_GeometrySchlickGGX(NdotV, roughness) * S_GeometrySchlickGGX(NdotL, roughness);
}

// Powers are multiplied out: pow() of a negative base is undefined.
vec3 S_FresnelSchlick(float cosTheta, vec3 F0) {
    float t = max(1.0 - cosTheta, 0.0);
    return F0 + (1.0 - F0) * (t * t * t * t * t);
}

vec3 S_FresnelSchlickRoughness(float cosTheta, vec3 F0, float roughness) {
    float t = 1.0 - cosTheta;
    return F0 + (max(vec3(1.0 - roughness), F0) - F0) * (t * t * t * t * t);
}

// Cook-Torrance; attenuation by distance or cone is the caller's.
vec3 S_PBR_CalculateLight(TPBRContext ctx) {
    vec3 N = ctx.fragmentNormal;
    vec3 V = ctx.viewVector;
    vec3 L = ctx.fragmentToLight;
    vec3 F0 = mix(vec3(0.04), ctx.albedo, ctx.metallic);
    vec3 H = normalize(V + L);
    float D = S_DistributionGGX(N, H, ctx.roughness);
    float G = S_GeometrySmith(N, V, L, ctx.roughness);
    vec3 F = S_FresnelSchlick(max(dot(H, V), 0.0), F0);
    float NdotL = max(dot(N, L), 0.0);
    vec3 specular = D * G * F / (4.0 * max(dot(N, V), 0.0) * NdotL + 0.001);
    vec3 kD = (vec3(1.0) - F) * (1.0 - ctx.metallic);
    return (kD * ctx.albedo / PI + specular) * ctx.lightColor * NdotL;
}

// Light of a point light scattered into a ray segment of length d.
float S_InScatter(vec3 start, vec3 dir, vec3 lightPos, float d) {
    vec3 q = start - lightPos;
    float b = dot(dir, q);
    float c = dot(q, q);
    float s = 1.0 / sqrt(c - b * b);
    return s * (atan((d + b) * s) - atan(b * s));
}

vec3 S_RayleighScatter(vec3 start, vec3 dir, vec3 lightPos, float d) {
    return S_InScatter(start, dir, lightPos, d) * vec3(0.55, 0.75, 1.0);
}

bool S_RaySphereIntersection(vec3 origin, vec3 dir, vec3 center, float radius, out float minT, out float maxT) {
    vec3 d = origin - center;
    return S_SolveQuadraticEq(dot(dir, dir), 2.0 * dot(dir, d), dot(d, d) - radius * radius, minT, maxT);
}

// 1 lit, 0 shadowed.
float S_PointShadow(bool shadowsEnabled, bool softShadows, float fragmentDistance, float shadowBias, vec3 toLight,
                    samplerCube shadowMap) {
    if (!shadowsEnabled) {
        return 1.0;
    }
    float biasedDistance = fragmentDistance - shadowBias;
    if (softShadows) {
        const vec3 directions[20] = vec3[20](
            vec3(1.0, 1.0, 1.0), vec3(1.0, -1.0, 1.0), vec3(-1.0, -1.0, 1.0), vec3(-1.0, 1.0, 1.0),
            vec3(1.0, 1.0, -1.0), vec3(1.0, -1.0, -1.0), vec3(-1.0, -1.0, -1.0), vec3(-1.0, 1.0, -1.0),
            vec3(1.0, 1.0, 0.0), vec3(1.0, -1.0, 0.0), vec3(-1.0, -1.0, 0.0), vec3(-1.0, 1.0, 0.0),
            vec3(1.0, 0.0, 1.0), vec3(-1.0, 0.0, 1.0), vec3(1.0, 0.0, -1.0), vec3(-1.0, 0.0, -1.0),
            vec3(0.0, 1.0, 1.0), vec3(0.0, -1.0, 1.0), vec3(0.0, -1.0, -1.0), vec3(0.0, 1.0, -1.0));
        float shadowed = 0.0;
        for (int i = 0; i < 20; ++i) {
            float stored = textureLod(shadowMap, -toLight + directions[i] * 0.0025, 0.0).r;
            if (stored < biasedDistance) {
                shadowed += 1.0;
            }
        }
        return clamp(1.0 - shadowed / 20.0, 0.0, 1.0);
    }
    return biasedDistance > textureLod(shadowMap, -toLight, 0.0).r ? 0.0 : 1.0;
}

// Where the 81 soft-shadow taps (9 x 9 nearest reads half a texel apart
// around center) fall. Each tap's texel is picked as the nearest
// clamp-to-edge sampler picks it; at half-texel steps the taps fall on
// 5 x 5 texels from first, 6 where rounding moves an end tap across a
// texel edge. counts holds the tap counts of the window's columns (x) and
// rows (y), four bits each from first's own (at most 9 each). False when
// wider steps spread them past 6 x 6.
bool Internal_SoftShadowWindow(ivec2 size, vec2 center, float invSize, out ivec2 first, out ivec2 counts) {
    ivec2 last = size - 1;
    ivec2 texel[9];
    for (int j = 0; j < 9; ++j) {
        vec2 at = center + vec2(float(j - 4), float(j - 4)) * 0.5 * invSize;
        texel[j] = clamp(ivec2(at * vec2(size)), ivec2(0), last);
    }
    first = texel[0];
    // One add a tap instead of a compare per tap and column; offsets past
    // the window share the eighth field, which is never read.
    counts = ivec2(0);
    for (int j = 0; j < 9; ++j) {
        counts += ivec2(1) << (min(texel[j] - first, ivec2(7)) * 4);
    }
    return texel[8].x - first.x <= 5 && texel[8].y - first.y <= 5;
}

// The taps of the window that see an occluder, each texel read once, over
// blocks blocks of 2 x 2 texels (9 for the whole window, 0 for none: a loop
// that no pixel takes runs one pass of its body, a masked branch all of it,
// so the body holds one read and the weights come from counts by shifts,
// never from an indexed array). The weights are whole numbers, so their sum
// is exact in any order. Texels past the last weigh nothing, so neither the
// clamping of the reads nor the wrap mode shows.
float Internal_WindowShadowed(sampler2D shadowMap, int blocks, ivec2 first, float z, ivec2 counts) {
    float shadowed = 0.0;
#ifdef GL_ARB_texture_gather
    // Four texels a read: nine gathers at texel corners cover 6 x 6 texels
    // (four fetches a block cost llvmpipe far more than one gather).
    vec2 texelSize = 1.0 / vec2(textureSize(shadowMap, 0));
    for (int i = 0; i < blocks; ++i) {
        ivec2 block = ivec2(i % 3, i / 3);
        vec4 stored = textureGather(shadowMap, (vec2(first + 2 * block) + 1.0) * texelSize);
        vec2 even = vec2((counts >> (block * 8)) & 15), odd = vec2((counts >> (block * 8 + 4)) & 15);
        // x holds the upper left texel, y the upper right, z the lower right, w the lower left.
        vec4 weight = vec4(even.x * odd.y, odd.x * odd.y, odd.x * even.y, even.x * even.y);
        shadowed += dot(vec4(greaterThan(vec4(z), stored)), weight);
    }
#else
    ivec2 last = textureSize(shadowMap, 0) - 1;
    for (int i = 0; i < blocks * 4; ++i) {
        ivec2 block = ivec2(i / 4 % 3, i / 12);
        ivec2 offset = 2 * block + ivec2(i % 2, i / 2 % 2);
        vec2 weight = vec2((counts >> (offset * 4)) & 15);
        shadowed += z > texelFetch(shadowMap, min(first + offset, last), 0).r ? weight.x * weight.y : 0.0;
    }
#endif
    return shadowed;
}

// The taps one by one, where the window does not hold them.
float Internal_EveryTapShadowed(sampler2D shadowMap, int taps, vec2 center, float z, float invSize) {
    float shadowed = 0.0;
    for (int y = 0; y < taps; ++y) {
        for (int x = 0; x < taps; ++x) {
            vec2 at = center + vec2(float(x - 4), float(y - 4)) * 0.5 * invSize;
            if (z > textureLod(shadowMap, at, 0.0).r) {
                shadowed += 1.0;
            }
        }
    }
    return shadowed;
}

// How many of the 81 taps see an occluder. Where taken is false the reads
// sit in loops that run one pass at most: llvmpipe runs a masked branch's
// reads for every pixel, a loop only until no pixel is left in it.
float Internal_SoftShadowed(bool taken, sampler2D shadowMap, vec2 center, float z, float invSize) {
    ivec2 first, counts;
    bool fits = Internal_SoftShadowWindow(textureSize(shadowMap, 0), center, invSize, first, counts);
    return Internal_WindowShadowed(shadowMap, taken && fits ? 9 : 0, first, z, counts) +
           Internal_EveryTapShadowed(shadowMap, taken && !fits ? 9 : 0, center, z, invSize);
}

// S_SpotShadowFactor where taken holds, 1 elsewhere.
float S_SpotShadowFactorWhere(bool taken, bool shadowsEnabled, bool softShadows, float shadowBias,
                              vec3 fragmentPosition, mat4 lightViewProjMatrix, float shadowMapInvSize,
                              sampler2D spotShadowTexture) {
    if (!shadowsEnabled || !taken) {
        return 1.0;
    }
    vec3 p = S_Project(fragmentPosition, lightViewProjMatrix);
    float z = p.z - shadowBias;
    if (softShadows) {
        float shadowed = Internal_SoftShadowed(true, spotShadowTexture, p.xy, z, shadowMapInvSize);
        return clamp(1.0 - shadowed / 81.0, 0.0, 1.0);
    }
    return z > textureLod(spotShadowTexture, p.xy, 0.0).r ? 0.0 : 1.0;
}

// 1 lit, 0 shadowed; soft shadows take 9 x 9 taps half a texel apart.
float S_SpotShadowFactor(bool shadowsEnabled, bool softShadows, float shadowBias, vec3 fragmentPosition,
                         mat4 lightViewProjMatrix, float shadowMapInvSize, sampler2D spotShadowTexture) {
    return S_SpotShadowFactorWhere(true, shadowsEnabled, softShadows, shadowBias, fragmentPosition,
                                   lightViewProjMatrix, shadowMapInvSize, spotShadowTexture);
}

// The sun's window in texel units. Its 9 taps a row, half a texel apart,
// start two texels before the centre, so from the texel first on they fall
// 2, 2, 2, 2, 1 to a column where the start lies in a texel's first half
// and 1, 2, 2, 2, 2 where it lies in the second (late), and likewise to a
// row. The sixth texel of the 2 x 2 blocks weighs nothing. Texels past the
// edges are read as the clamp-to-edge sampler reads them, which is where
// the taps clamped onto the edge would have counted.
void Internal_SunWindow(vec2 center, ivec2 size, out ivec2 first, out bvec2 late) {
    vec2 start = center * vec2(size) - 2.0;
    vec2 base = floor(start);
    first = ivec2(base);
    late = greaterThanEqual(start - base, vec2(0.5));
}

// The taps on the texel pair of block 0, 1 or 2 along one axis.
vec2 Internal_SunPairTaps(int block, bool late) {
    return block == 1 ? vec2(2.0) : block == 0 ? vec2(late ? 1.0 : 2.0, 2.0) : vec2(late ? 2.0 : 1.0, 0.0);
}

// How many of the window's four corner texels (spread texels apart) see an
// occluder, on the chosen cascade only (0 elsewhere). The reads are straight-line, not a
// loop as the window's: inside a loop llvmpipe's fetches cost about three
// times as much, more than reading texel 0 of the two other cascades.
float Internal_SunCornersShadowed(sampler2D shadowMap, bool chosen, ivec2 first, int spread, float z) {
    ivec2 last = textureSize(shadowMap, 0) - 1;
    ivec2 near = chosen ? first : ivec2(0), far = chosen ? first + spread : ivec2(0);
    vec4 stored = vec4(texelFetch(shadowMap, clamp(near, ivec2(0), last), 0).r,
                       texelFetch(shadowMap, clamp(ivec2(far.x, near.y), ivec2(0), last), 0).r,
                       texelFetch(shadowMap, clamp(ivec2(near.x, far.y), ivec2(0), last), 0).r,
                       texelFetch(shadowMap, clamp(far, ivec2(0), last), 0).r);
    return chosen ? dot(vec4(greaterThan(vec4(z), stored)), vec4(1.0)) : 0.0;
}

// The window's taps that see an occluder on cascade c, over blocks blocks of
// 2 x 2 texels (9 for the whole window, 0 for none). One loop reads all
// three cascades, the two not chosen at texel 0: windows are rare (a
// shadow's edge), and llvmpipe pays for every loop a shader holds, taken
// or not.
float Internal_SunWindowShadowed(int c, int blocks, ivec2 first, bvec2 late, float z, sampler2D cascade0,
                                 sampler2D cascade1, sampler2D cascade2) {
    float shadowed = 0.0;
#ifdef GL_ARB_texture_gather
    vec2 texelSize = 1.0 / vec2(c == 0 ? textureSize(cascade0, 0) : c == 1 ? textureSize(cascade1, 0) : textureSize(cascade2, 0));
    for (int i = 0; i < blocks; ++i) {
        ivec2 block = ivec2(i % 3, i / 3);
        vec2 at = (vec2(first + 2 * block) + 1.0) * texelSize;
        vec4 stored0 = textureGather(cascade0, c == 0 ? at : vec2(0.0));
        vec4 stored1 = textureGather(cascade1, c == 1 ? at : vec2(0.0));
        vec4 stored2 = textureGather(cascade2, c == 2 ? at : vec2(0.0));
        vec4 stored = c == 0 ? stored0 : c == 1 ? stored1 : stored2;
        vec2 across = Internal_SunPairTaps(block.x, late.x), down = Internal_SunPairTaps(block.y, late.y);
        // x holds the upper left texel, y the upper right, z the lower right, w the lower left.
        vec4 weight = vec4(across.x * down.y, across.y * down.y, across.y * down.x, across.x * down.x);
        shadowed += dot(vec4(greaterThan(vec4(z), stored)), weight);
    }
#else
    ivec2 last = (c == 0 ? textureSize(cascade0, 0) : c == 1 ? textureSize(cascade1, 0) : textureSize(cascade2, 0)) - 1;
    for (int i = 0; i < blocks * 4; ++i) {
        ivec2 block = ivec2(i / 4 % 3, i / 12);
        ivec2 pair = ivec2(i % 2, i / 2 % 2);
        vec2 across = Internal_SunPairTaps(block.x, late.x), down = Internal_SunPairTaps(block.y, late.y);
        float weight = (pair.x == 0 ? across.x : across.y) * (pair.y == 0 ? down.x : down.y);
        ivec2 at = clamp(first + 2 * block + pair, ivec2(0), last);
        float stored0 = texelFetch(cascade0, c == 0 ? at : ivec2(0), 0).r;
        float stored1 = texelFetch(cascade1, c == 1 ? at : ivec2(0), 0).r;
        float stored2 = texelFetch(cascade2, c == 2 ? at : ivec2(0), 0).r;
        shadowed += z > (c == 0 ? stored0 : c == 1 ? stored1 : stored2) ? weight : 0.0;
    }
#endif
    return shadowed;
}

// The sun's factor: the first of the three cascades whose distance reaches
// viewDepth shadows the fragment with the 9 x 9 taps of S_SpotShadowFactor,
// none beyond the last. Where the window's four corner texels agree, the
// window counts as wholly lit or wholly shadowed: a straight shadow edge
// cannot cross it then (its texels lie within the corners' hull), and only
// the windows an edge crosses are read in full. A shadow's own corner or a
// sliver thinner than the window can still hide between them. Only the
// chosen cascade's texels are read. Where taken is false (a pixel the sun
// adds nothing to) nothing is read and the factor means nothing.
float S_CascadeShadowFactorWhere(bool taken, bool shadowsEnabled, bool softShadows, float shadowBias,
                                 vec3 fragmentPosition, float viewDepth, vec3 cascadeDistances, mat4 matrix0,
                                 mat4 matrix1, mat4 matrix2, sampler2D cascade0, sampler2D cascade1,
                                 sampler2D cascade2) {
    int c = viewDepth <= cascadeDistances.x   ? 0
            : viewDepth <= cascadeDistances.y ? 1
            : viewDepth <= cascadeDistances.z ? 2
                                              : 3;
    if (!shadowsEnabled || c == 3) {
        return 1.0;
    }
    ivec2 size = c == 0 ? textureSize(cascade0, 0) : c == 1 ? textureSize(cascade1, 0) : textureSize(cascade2, 0);
    // Each cascade projected as a single cascade's pass would (a selected
    // matrix can round the last bit differently, and a tap on a texel's
    // edge then moves), and the result picked rather than stored under
    // branches, which llvmpipe runs for every pixel anyway.
    vec4 position = vec4(fragmentPosition, 1.0);
    vec4 projected0 = matrix0 * position, projected1 = matrix1 * position, projected2 = matrix2 * position;
    vec4 projected = c == 0 ? projected0 : c == 1 ? projected1 : projected2;
    vec3 p = (projected.xyz / projected.w) * 0.5 + 0.5;
    float z = p.z - shadowBias;
    ivec2 first;
    bvec2 late;
    Internal_SunWindow(p.xy, size, first, late);
    // Hard, the one tap's texel (the nearest sampler's) stands for all four
    // corners, which then agree: no read of its own, which llvmpipe would
    // make for every pixel under the uniform branch too.
    first = softShadows ? first : ivec2(floor(p.xy * vec2(size)));
    int spread = softShadows ? 4 : 0;
    float corners = Internal_SunCornersShadowed(cascade0, taken && c == 0, first, spread, z) +
                    Internal_SunCornersShadowed(cascade1, taken && c == 1, first, spread, z) +
                    Internal_SunCornersShadowed(cascade2, taken && c == 2, first, spread, z);
    bool agree = corners == 0.0 || corners == 4.0;
    int blocks = taken && !agree ? 9 : 0;
    float shadowed = (agree ? corners * (81.0 / 4.0) : 0.0) +
                     Internal_SunWindowShadowed(c, blocks, first, late, z, cascade0, cascade1, cascade2);
    return clamp(1.0 - shadowed / 81.0, 0.0, 1.0);
}

float S_CascadeShadowFactor(bool shadowsEnabled, bool softShadows, float shadowBias, vec3 fragmentPosition,
                            float viewDepth, vec3 cascadeDistances, mat4 matrix0, mat4 matrix1, mat4 matrix2,
                            sampler2D cascade0, sampler2D cascade1, sampler2D cascade2) {
    return S_CascadeShadowFactorWhere(true, shadowsEnabled, softShadows, shadowBias, fragmentPosition, viewDepth,
                                      cascadeDistances, matrix0, matrix1, matrix2, cascade0, cascade1, cascade2);
}

float Internal_FetchHeight(sampler2D heightTexture, vec2 texCoords, float center) {
    return clamp(textureLod(heightTexture, texCoords, 0.0).r - center, 0.0, 1.0);
}

// `useTexel` is a constant at every call: one of the two reads is compiled.
float Internal_ParallaxHeight(sampler2D heightTexture, bool useTexel, float texel, vec2 texCoords, float center) {
    return useTexel ? clamp(texel - center, 0.0, 1.0) : Internal_FetchHeight(heightTexture, texCoords, center);
}

vec2 Internal_ParallaxTextureCoordinates(sampler2D heightTexture, bool useTexel, float texel, vec3 eyeVec,
                                         vec2 texCoords, float center, float scale) {
    float layers = mix(15.0, 8.0, max(0.0, abs(eyeVec.z)));
    float layerDepth = 1.0 / layers;
    vec2 shift = scale * eyeVec.xy / layers;
    float depth = 0.0;
    vec2 current = texCoords;
    float height = Internal_ParallaxHeight(heightTexture, useTexel, texel, current, center);
    for (int i = 0; i < 15 && depth < height; ++i) {
        current -= shift;
        height = Internal_ParallaxHeight(heightTexture, useTexel, texel, current, center);
        depth += layerDepth;
    }
    vec2 previous = current + shift;
    float after = height - depth;
    float before = Internal_ParallaxHeight(heightTexture, useTexel, texel, previous, center) - depth + layerDepth;
    float weight = after / (after - before);
    return previous * weight + current * (1.0 - weight);
}

// Parallax occlusion mapping; eyeVec points from the fragment to the eye in
// tangent space.
vec2 S_ComputeParallaxTextureCoordinates(sampler2D heightTexture, vec3 eyeVec, vec2 texCoords, float center,
                                         float scale) {
    return Internal_ParallaxTextureCoordinates(heightTexture, false, 0.0, eyeVec, texCoords, center, scale);
}

// The same over a height map that is `texel` everywhere, without reads: a
// CPU rasterizer runs a shader's reads for every pixel, taken or not.
vec2 S_ComputeParallaxOverFlatHeight(sampler2D heightTexture, float texel, vec3 eyeVec, vec2 texCoords,
                                     float center, float scale) {
    return Internal_ParallaxTextureCoordinates(heightTexture, true, texel, eyeVec, texCoords, center, scale);
}

vec4 S_LinearToSRGB(vec4 color) {
    vec3 low = color.rgb * 12.92;
    vec3 high = 1.055 * pow(color.rgb, vec3(1.0 / 2.4)) - 0.055;
    return vec4(mix(high, low, lessThan(color.rgb, vec3(0.0031308))), color.a);
}

vec4 S_SRGBToLinear(vec4 color) {
    vec3 low = color.rgb / 12.92;
    vec3 high = pow((color.rgb + 0.055) / 1.055, vec3(2.4));
    return vec4(mix(high, low, lessThan(color.rgb, vec3(0.04045))), color.a);
}

float S_Luminance(vec3 x) {
    return dot(x, vec3(0.2125, 0.7154, 0.0721));
}

ivec2 S_LinearIndexToPosition(int index, int textureWidth) {
    int y = index / textureWidth;
    return ivec2(index - textureWidth * y, y);
}

// Matrix number `index` of a storage holding four texels (columns) each.
mat4 S_FetchMatrix(sampler2D storage, int index) {
    ivec2 at = S_LinearIndexToPosition(4 * index, textureSize(storage, 0).x);
    return mat4(texelFetch(storage, at, 0), texelFetch(storage, at + ivec2(1, 0), 0),
                texelFetch(storage, at + ivec2(2, 0), 0), texelFetch(storage, at + ivec2(3, 0), 0));
}

// Three texels per vertex (position, normal, tangent offsets) in a row-major
// run, one depth layer per blend shape.
TBlendShapeOffsets S_FetchBlendShapeOffsets(sampler3D storage, int vertexIndex, int blendShapeIndex) {
    int textureWidth = textureSize(storage, 0).x;
    int first = 3 * vertexIndex;
    TBlendShapeOffsets offsets;
    offsets.position = texelFetch(storage, ivec3(S_LinearIndexToPosition(first, textureWidth), blendShapeIndex), 0).xyz;
    offsets.normal = texelFetch(storage, ivec3(S_LinearIndexToPosition(first + 1, textureWidth), blendShapeIndex), 0).xyz;
    offsets.tangent = texelFetch(storage, ivec3(S_LinearIndexToPosition(first + 2, textureWidth), blendShapeIndex), 0).xyz;
    return offsets;
}

vec2 S_RotateVec2(vec2 v, float angle) {
    float c = cos(angle);
    float s = sin(angle);
    return vec2(v.x * c + v.y * s, -v.x * s + v.y * c);
}

// Linear sRGB (D65) and CIE XYZ; the vectors are the matrix rows.
vec3 S_ConvertRgbToXyz(vec3 rgb) {
    return vec3(dot(vec3(0.4124564, 0.3575761, 0.1804375), rgb),
                dot(vec3(0.2126729, 0.7151522, 0.0721750), rgb),
                dot(vec3(0.0193339, 0.1191920, 0.9503041), rgb));
}

vec3 S_ConvertXyzToRgb(vec3 xyz) {
    return vec3(dot(vec3(3.2404542, -1.5371385, -0.4985314), xyz),
                dot(vec3(-0.9692660, 1.8760108, 0.0415560), xyz),
                dot(vec3(0.0556434, -0.2040259, 1.0572252), xyz));
}

vec3 S_ConvertXyzToYxy(vec3 xyz) {
    float k = 1.0 / (xyz.x + xyz.y + xyz.z);
    return vec3(xyz.y, xyz.x * k, xyz.y * k);
}

vec3 S_ConvertYxyToXyz(vec3 Yxy) {
    float Y = Yxy.x;
    float x = Yxy.y;
    float y = Yxy.z;
    return vec3(Y * x / y, Y, Y * (1.0 - x - y) / y);
}

vec3 S_ConvertRgbToYxy(vec3 rgb) {
    return S_ConvertXyzToYxy(S_ConvertRgbToXyz(rgb));
}

vec3 S_ConvertYxyToRgb(vec3 Yxy) {
    return S_ConvertXyzToRgb(S_ConvertYxyToXyz(Yxy));
})glsl";
}

}  // namespace quarn_gl
