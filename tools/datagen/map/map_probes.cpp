/*
 * Turns a map's regions into named marker boxes, and paints the pictures for the probes among
 * them. Marker names and face stems take their suffixes from the same helper in the same site
 * order, so hdri_soft.001 and the stem soft.001 belong to the same site. Each picture is computed
 * from the view direction of its pixels, so neighbouring faces meet without a break in the
 * gradient.
 */
#include "tools/datagen/map/map_probes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "foundation/log/fatal.hpp"
#include "foundation/texture/jpeg_encode.hpp"

namespace datagen {
namespace {

constexpr std::uint32_t kFaceSize = 256;

// Corners (-10, 0, -6) and (10, 8, 6) give the centre (0, 4, 0) and half extents (10, 4, 6).
MarkerBox over(std::string name, const RegionBox& r) {
    return {std::move(name), (r.lo + r.hi) * 0.5f, (r.hi - r.lo) * 0.5f};
}

// The first name stays bare; index 1 gives ".001" and index 12 gives ".012".
std::string suffixed(std::string_view base, std::size_t i) {
    return i == 0 ? std::string(base) : fmt::format("{}.{:03}", base, i);
}

// The view direction through a face pixel (u, v in [-1, 1], v up), in the
// cube-map convention of the face files.
glm::vec3 direction(std::string_view face, float u, float v) {
    // The result is not of unit length, so the caller normalises it. A name that matches none of
    // these tests is treated as negz.
    if (face == "posx") return {1, v, -u};
    if (face == "negx") return {-1, v, u};
    if (face == "posy") return {u, 1, -v};
    if (face == "negy") return {u, -1, v};
    if (face == "posz") return {u, v, 1};
    return {-u, v, -1};
}

}  // namespace

std::vector<MarkerBox> probe_and_ambience_markers(const ProbeRegions& regions) {
    std::vector<MarkerBox> out;
    out.push_back(over("hdri_default", regions.whole_map));
    for (std::size_t i = 0; i < regions.sites.size(); ++i) out.push_back(over(suffixed("hdri_soft", i), regions.sites[i]));
    out.push_back(over("ambience_-18_default_outdoor_wind", regions.whole_map));
    out.push_back(over("ambience_-12_soft_industrial_fan_motor", regions.warehouse));
    return out;
}

std::vector<std::string> probe_face_stems(std::size_t site_count) {
    std::vector<std::string> stems{"default"};
    for (std::size_t i = 0; i < site_count; ++i) stems.push_back(suffixed("soft", i));
    return stems;
}

std::vector<std::uint8_t> build_probe_face_jpg(std::string_view stem, std::string_view face) {
    // The site probes are warmer than the map-wide one.
    const bool warm = stem != "default";
    const glm::vec3 zenith = warm ? glm::vec3(0.45f, 0.55f, 0.75f) : glm::vec3(0.35f, 0.55f, 0.90f);
    const glm::vec3 horizon = warm ? glm::vec3(0.90f, 0.80f, 0.65f) : glm::vec3(0.80f, 0.85f, 0.90f);
    const glm::vec3 ground = warm ? glm::vec3(0.40f, 0.32f, 0.24f) : glm::vec3(0.30f, 0.30f, 0.28f);
    const glm::vec3 sun = glm::normalize(glm::vec3(-0.4f, 0.8f, -0.45f));
    std::vector<std::uint8_t> rgb(std::size_t(kFaceSize) * kFaceSize * 3);
    for (std::uint32_t y = 0; y < kFaceSize; ++y)
        for (std::uint32_t x = 0; x < kFaceSize; ++x) {
            // Samples pixel centres, so u runs from about -0.996 to 0.996 and never reaches the
            // face's edge. Rows count downwards, hence the flip in v.
            const float u = (float(x) + 0.5f) / kFaceSize * 2.0f - 1.0f;
            const float v = 1.0f - (float(y) + 0.5f) / kFaceSize * 2.0f;
            const glm::vec3 d = glm::normalize(direction(face, u, v));
            // The square root makes the colour change fastest near the horizon: a height of 0.25
            // is already halfway to the zenith colour.
            glm::vec3 c = d.y >= 0.0f ? glm::mix(horizon, zenith, std::sqrt(d.y)) : glm::mix(horizon, ground, std::sqrt(-d.y));
            // Without the max, the even power would paint a second sun on the opposite side. The
            // spot falls to half strength about 3.4 degrees from its centre.
            const float spot = std::pow(std::max(glm::dot(d, sun), 0.0f), 400.0f);
            // Capping at 1 keeps the rounded value within a byte.
            c = glm::min(c + glm::vec3(spot), glm::vec3(1.0f));
            for (int k = 0; k < 3; ++k)
                rgb[(std::size_t(y) * kFaceSize + x) * 3 + k] = std::uint8_t(std::lround(c[k] * 255.0f));
        }
    auto bytes = quarn::encode_jpeg_rgb(rgb, kFaceSize, kFaceSize, 50);
    if (!bytes) quarn::invariant_failed("probe face {}_{}: {}", stem, face, bytes.error());
    return std::move(*bytes);
}

}  // namespace datagen
