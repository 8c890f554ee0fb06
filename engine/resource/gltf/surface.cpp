/*
 * Builds the engine's surface data from one glTF primitive. build_surface_data drives the work:
 * vertices first, then triangles checked against the vertex count, then morph targets, and last
 * any normals or tangents that have to be computed. The vertex step picks one of three layouts
 * from the attributes present and packs them into a byte array at fixed offsets. Accessor reads
 * have three outcomes that the code keeps apart: an error, which ends the build, no data, which
 * leads to a default or a specific error, and values.
 */
#include "engine/resource/gltf/surface.hpp"

#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "engine/resource/gltf/accessor.hpp"

namespace quarn {

namespace {

using SK = SurfaceDataError::Kind;

// These helpers return std::unexpected itself, so functions with different result types can all
// return them directly.
std::unexpected<GltfLoadError> surface_error(SK kind) {
    return std::unexpected(GltfLoadError::from(SurfaceDataError{kind, {}, 0, {}, {}}));
}
std::unexpected<GltfLoadError> surface_error(SurfaceDataError e) {
    return std::unexpected(GltfLoadError::from(std::move(e)));
}
std::unexpected<GltfLoadError> reader_error(GltfError e) { return std::unexpected(GltfLoadError::gltf(std::move(e))); }

// Decides the vertex size and which attributes are stored. Skinned needs readable weights, Static
// needs readable normals or named texture coordinates, and PositionOnly is what remains.
enum class Layout { Skinned, Static, PositionOnly };

// One attribute of the primitive: whether it is named, and its elements when
// they could be read.
struct Attribute {
    bool named = false;
    std::optional<std::vector<float>> floats;
};

std::expected<Attribute, GltfError> read_attribute(const GltfDocument& document, std::span<const GltfBuffer> buffers,
                                                   const std::map<std::string, int>& attributes, const char* name,
                                                   AccessorShape shape, FloatComponents allowed) {
    Attribute a;
    auto it = attributes.find(name);
    // A missing attribute is not an error; the caller decides whether it can do without it.
    if (it == attributes.end()) return a;
    a.named = true;
    auto read = read_floats(document, buffers, std::size_t(it->second), shape, allowed);
    if (!read) return std::unexpected(read.error());
    a.floats = std::move(*read);
    return a;
}

// Counts whole elements, so 10 floats of 4 components give 2. Data that was not read counts as 0.
std::size_t element_count(const Attribute& a, std::size_t components) {
    return a.floats ? a.floats->size() / components : 0;
}

// Copies the raw float bytes, so the offset needs no alignment. The caller must have sized the
// array to hold them.
void put_floats(std::vector<std::uint8_t>& bytes, std::size_t at, const float* values, std::size_t count) {
    std::memcpy(bytes.data() + at, values, count * sizeof(float));
}

struct VertexData {
    VertexBuffer buffer;
    // The highest bone index stored in the vertices; empty for surfaces that are not skinned or
    // have no vertices.
    std::optional<std::uint8_t> max_bone_index;
    Layout layout = Layout::PositionOnly;
};

// The position count n sets the vertex count. Other attributes may be longer, in which case the
// excess is ignored, but most may not be shorter.
std::expected<VertexData, GltfLoadError> build_vertex_data(const GltfDocument& document,
                                                          std::span<const GltfBuffer> buffers,
                                                          const tinygltf::Primitive& p) {
    const auto& attrs = p.attributes;
    auto read = [&](const char* name, AccessorShape shape, FloatComponents allowed) {
        return read_attribute(document, buffers, attrs, name, shape, allowed);
    };
    auto position = read("POSITION", AccessorShape::Vec3, FloatComponents::Float);
    if (!position) return reader_error(position.error());
    // Positions are the one attribute without a default, so a primitive lacking them is refused.
    if (!position->floats) return surface_error(SK::MissingPosition);
    const std::size_t n = position->floats->size() / 3;
    // Vertex counts and indices are 32-bit further on, so a larger n is refused before the casts
    // below.
    if (n > std::numeric_limits<std::uint32_t>::max()) return surface_error(SK::Int);

    auto weights = read("WEIGHTS_0", AccessorShape::Vec4, FloatComponents::FloatOrUnitUnsigned);
    if (!weights) return reader_error(weights.error());
    auto normal = read("NORMAL", AccessorShape::Vec3, FloatComponents::Float);
    if (!normal) return reader_error(normal.error());
    const bool names_uv0 = attrs.contains("TEXCOORD_0");

    VertexData out;
    // A primitive whose normals cannot be read but that names texture
    // coordinates keeps the static layout, so its normals and tangents can
    // be computed.
    out.layout = weights->floats                    ? Layout::Skinned
                 : normal->floats || names_uv0 ? Layout::Static
                                                    : Layout::PositionOnly;

    // This layout leaves before tangents are read, so a faulty TANGENT accessor does not fail such
    // a primitive.
    if (out.layout == Layout::PositionOnly) {
        // Three floats of 4 bytes make 12 bytes per vertex, so 4 vertices take 48.
        std::vector<std::uint8_t> bytes(n * 12);
        // An empty vector may have a null data pointer, which must not reach memcpy.
        if (n > 0) put_floats(bytes, 0, position->floats->data(), n * 3);
        static constexpr VertexAttributeDescriptor LAYOUT[] = {
            {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false}};
        auto vb = VertexBuffer::new_with_layout(LAYOUT, std::uint32_t(n), std::move(bytes));
        if (!vb) return surface_error(SurfaceDataError{SK::Validation, {}, 0, vb.error(), {}});
        out.buffer = std::move(*vb);
        return out;
    }

    auto tangent = read("TANGENT", AccessorShape::Vec4, FloatComponents::Float);
    if (!tangent) return reader_error(tangent.error());
    auto uv0 = read("TEXCOORD_0", AccessorShape::Vec2, FloatComponents::FloatOrUnitUnsigned);
    if (!uv0) return reader_error(uv0.error());
    // Attributes without values pass this test and get their defaults below. For those with values
    // it guarantees that the copy loop stays inside the source arrays.
    for (const auto& [a, components] : {std::pair{&*normal, 3}, {&*tangent, 4}, {&*uv0, 2}})
        if (a->floats && element_count(*a, std::size_t(components)) < n) return surface_error(SK::CountMismatch);

    const bool skinned = out.layout == Layout::Skinned;
    const std::size_t size = skinned ? kAnimatedVertexSize : kStaticVertexSize;
    // The zero fill doubles as the default for missing tangents and texture coordinates.
    std::vector<std::uint8_t> bytes(n * size, 0);
    const float default_normal[3] = {0.0f, 1.0f, 0.0f};
    // Byte offsets within a vertex are position 0, first texture coordinates 12, normal 20 and
    // tangent 32. What follows at 48 depends on the layout: weights, or second texture
    // coordinates. The offsets have to agree with the layout descriptors passed to
    // new_with_layout.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i * size;
        put_floats(bytes, at + 0, position->floats->data() + 3 * i, 3);
        if (uv0->floats) put_floats(bytes, at + 12, uv0->floats->data() + 2 * i, 2);
        put_floats(bytes, at + 20, normal->floats ? normal->floats->data() + 3 * i : default_normal, 3);
        if (tangent->floats) put_floats(bytes, at + 32, tangent->floats->data() + 4 * i, 4);
    }

    if (skinned) {
        // Weights are checked here rather than with the others because only this layout stores
        // them.
        if (element_count(*weights, 4) < n) return surface_error(SK::CountMismatch);
        auto joints_it = attrs.find("JOINTS_0");
        if (joints_it == attrs.end()) return surface_error(SK::MissingBoneIndex);
        auto joints = read_unsigned(document, buffers, std::size_t(joints_it->second), AccessorShape::Vec4, 2);
        if (!joints) return reader_error(joints.error());
        // Weights without usable joints cannot be bound to bones, so there is no fallback to the
        // static layout.
        if (!*joints) return surface_error(SK::MissingBoneIndex);
        if ((*joints)->values.size() / 4 < n) return surface_error(SK::CountMismatch);
        std::uint8_t max_bone = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = i * size;
            put_floats(bytes, at + 48, weights->floats->data() + 4 * i, 4);
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t j = (*joints)->values[4 * i + k];
                // Each bone index is stored in a single byte, so 255 is the highest that fits.
                if (j > 255) return surface_error(SK::InvalidBoneIndex);
                bytes[at + 64 + k] = std::uint8_t(j);
                // All four slots count, whatever their weight: a joint 7 with weight 0 still
                // requires a skin of at least 8 bones.
                max_bone = std::max(max_bone, std::uint8_t(j));
            }
        }
        // Without vertices no bone is referenced. A maximum of 0 would wrongly demand one from the
        // skin.
        if (n > 0) out.max_bone_index = max_bone;
    } else {
        auto uv1 = read("TEXCOORD_1", AccessorShape::Vec2, FloatComponents::FloatOrUnitUnsigned);
        if (!uv1) return reader_error(uv1.error());
        // Shorter second coordinates leave the rest at (0, 0).
        const std::size_t m = std::min(n, element_count(*uv1, 2));
        for (std::size_t i = 0; i < m; ++i) put_floats(bytes, i * size + 48, uv1->floats->data() + 2 * i, 2);
    }

    auto vb = VertexBuffer::new_with_layout(skinned ? animated_vertex_layout() : static_vertex_layout(),
                                            std::uint32_t(n), std::move(bytes));
    if (!vb) return surface_error(SurfaceDataError{SK::Validation, {}, 0, vb.error(), {}});
    out.buffer = std::move(*vb);
    return out;
}

// Turns the primitive's mode into a plain triangle list and guarantees that every index in it is
// below vertex_count.
std::expected<std::vector<TriangleDefinition>, GltfLoadError> build_triangle_data(const GltfDocument& document,
                                                                                  std::span<const GltfBuffer> buffers,
                                                                                  const tinygltf::Primitive& p,
                                                                                  std::uint32_t vertex_count) {
    std::optional<std::vector<std::uint32_t>> indices;
    if (p.indices >= 0) {
        auto read = read_unsigned(document, buffers, std::size_t(p.indices), AccessorShape::Scalar, 4);
        if (!read) return reader_error(read.error());
        if (*read) indices = std::move((*read)->values);
    }
    // Without index data the vertices are used in sequence and index(k) is k. The count is held in
    // 64 bits so that an oversized index list is noticed before the cast to 32.
    std::uint64_t n64 = indices ? indices->size() : vertex_count;
    if (n64 > std::numeric_limits<std::uint32_t>::max()) return surface_error(SK::Int);
    const std::uint32_t n = std::uint32_t(n64);
    auto index = [&](std::uint32_t k) { return indices ? (*indices)[k] : k; };

    std::vector<TriangleDefinition> triangles;
    switch (p.mode) {
        case TINYGLTF_MODE_TRIANGLES:
            // Six indices give 2 triangles; 0 or 7 are refused.
            if (n == 0 || n % 3 != 0) return surface_error(SurfaceDataError::invalid_vertex_count(GeometryType::Triangles, n));
            triangles.reserve(n / 3);
            for (std::uint32_t k = 0; k < n / 3; ++k)
                triangles.push_back({{index(3 * k), index(3 * k + 1), index(3 * k + 2)}});
            break;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            // This also keeps n - 2 from wrapping around in the reserve below.
            if (n < 3) return surface_error(SurfaceDataError::invalid_vertex_count(GeometryType::TriangleStrip, n));
            triangles.reserve(n - 2);
            for (std::uint32_t k = 0; k + 2 < n; ++k) {
                // Each strip step reverses the winding, so odd triangles swap their last two
                // corners. Indices 0, 1, 2, 3 give (0, 1, 2) and (1, 3, 2), which face the same
                // way.
                if (k % 2 == 0) triangles.push_back({{index(k), index(k + 1), index(k + 2)}});
                else triangles.push_back({{index(k), index(k + 2), index(k + 1)}});
            }
            break;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            if (n < 3) return surface_error(SurfaceDataError::invalid_vertex_count(GeometryType::TriangleFan, n));
            triangles.reserve(n - 2);
            // The first vertex is shared by all triangles and stands last. Five vertices give (1,
            // 2, 0), (2, 3, 0) and (3, 4, 0).
            for (std::uint32_t k = 0; k + 2 < n; ++k) triangles.push_back({{index(k + 1), index(k + 2), index(0)}});
            break;
        default: return surface_error(SK::InvalidMode);
    }
    // Everything that later reads vertices through these indices relies on
    // them naming a vertex.
    for (const TriangleDefinition& t : triangles)
        for (std::uint32_t i : t.indices)
            if (i >= vertex_count) return surface_error(SK::InvalidIndex);
    return triangles;
}

// Makes a sparse map from vertex index to offset, since a morph target often moves few vertices.
// The offsets (0, 0, 0), (0.5, 0, 0), (0, 0, 0) leave a single entry under key 1.
std::map<std::uint32_t, HalfVec3> iter_to_map(const std::vector<float>& elements) {
    std::map<std::uint32_t, HalfVec3> map;
    const std::size_t count = elements.size() / 3;
    for (std::size_t i = 0; i < count && i <= std::numeric_limits<std::uint32_t>::max(); ++i) {
        const float x = elements[3 * i], y = elements[3 * i + 1], z = elements[3 * i + 2];
        // Tested before the conversion to half precision, so an offset that is tiny but not zero
        // keeps its entry.
        if (x == 0.0f && y == 0.0f && z == 0.0f) continue;
        map.emplace(std::uint32_t(i), to_half3(x, y, z));
    }
    return map;
}

// Produces one input per morph target, in document order, so that position k matches names and
// weights of the mesh at k.
std::expected<std::vector<InputBlendShapeData>, GltfLoadError> inner_build_morph_data(
    const GltfDocument& document, std::span<const GltfBuffer> buffers, const tinygltf::Primitive& p,
    std::span<const std::string> target_names, std::span<const float> default_weights) {
    std::vector<InputBlendShapeData> inputs;
    for (std::size_t k = 0; k < p.targets.size(); ++k) {
        InputBlendShapeData input;
        // Names and weights may be shorter than the target list. Target 2 without a name is called
        // "2", and a missing weight is 0.
        input.name = k < target_names.size() ? target_names[k] : std::to_string(k);
        input.default_weight = k < default_weights.size() ? default_weights[k] : 0.0f;
        // The pointers lead into input, so it may be moved away only after the inner loop.
        const std::pair<const char*, std::map<std::uint32_t, HalfVec3>*> maps[] = {
            {"POSITION", &input.positions}, {"NORMAL", &input.normals}, {"TANGENT", &input.tangents}};
        for (const auto& [name, map] : maps) {
            auto it = p.targets[k].find(name);
            if (it == p.targets[k].end()) continue;
            // Tangent offsets have three components here, unlike the four of the base TANGENT
            // attribute, because glTF does not morph the handedness.
            auto read = read_floats(document, buffers, std::size_t(it->second), AccessorShape::Vec3, FloatComponents::Float);
            if (!read) return reader_error(read.error());
            if (*read) *map = iter_to_map(**read);
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

}  // namespace

// Returns an empty optional for a primitive that is skipped on purpose, which import_meshes keeps
// apart from an error. Mesh and primitive must be valid indices.
std::expected<std::optional<BuiltSurface>, GltfLoadError> build_surface_data(
    const GltfDocument& document, std::size_t mesh, std::size_t primitive, std::span<const std::string> target_names,
    std::span<const float> default_weights, std::span<const GltfBuffer> buffers) {
    const tinygltf::Primitive& p = document.model().meshes[mesh].primitives[primitive];
    // Decided before any accessor is read, so faulty data in points or lines cannot fail the
    // import.
    switch (p.mode) {
        case TINYGLTF_MODE_POINTS:
        case TINYGLTF_MODE_LINE:
        case TINYGLTF_MODE_LINE_LOOP:
        case TINYGLTF_MODE_LINE_STRIP: return std::optional<BuiltSurface>();
        default: break;
    }

    auto vertices = build_vertex_data(document, buffers, p);
    if (!vertices) return std::unexpected(vertices.error());
    // Taken now because the buffer is moved into the surface below, while the count is still
    // needed for the morph storage.
    const std::uint32_t vertex_count = vertices->buffer.vertex_count();
    auto triangles = build_triangle_data(document, buffers, p, vertex_count);
    if (!triangles) return std::unexpected(triangles.error());
    auto morphs = inner_build_morph_data(document, buffers, p, target_names, default_weights);
    if (!morphs) return std::unexpected(morphs.error());

    BuiltSurface built{SurfaceData(std::move(vertices->buffer), TriangleBuffer(std::move(*triangles))),
                       vertices->max_bone_index};
    if (!morphs->empty()) {
        // The size test has to come before from_lists, which builds the storage for all targets
        // and vertices.
        if (!BlendShapesContainer::fits(vertex_count, morphs->size()))
            return reader_error(GltfError{fmt::format("mesh {}: {} morph targets of {} vertices exceed the blend shape "
                                                      "storage",
                                                      mesh, morphs->size(), vertex_count)});
        built.data.set_blend_shapes_container(BlendShapesContainer::from_lists(vertex_count, *morphs));
    }

    // Computation is limited to primitives with texture coordinates; for others the values written
    // by build_vertex_data stay.
    if (vertices->layout != Layout::PositionOnly && p.attributes.contains("TEXCOORD_0")) {
        const bool names_normal = p.attributes.contains("NORMAL");
        const bool names_tangent = p.attributes.contains("TANGENT");
        auto fetch_error = [](const VertexFetchError& e) {
            return surface_error(SurfaceDataError{SK::Fetch, {}, 0, {}, e});
        };
        // Normals come first because tangents depend on them. For the same reason tangents are
        // recomputed here even if the primitive names its own.
        if (!names_normal) {
            if (auto r = built.data.calculate_normals(); !r) return fetch_error(r.error());
            if (auto r = built.data.calculate_tangents(); !r) return fetch_error(r.error());
        } else if (!names_tangent) {
            if (auto r = built.data.calculate_tangents(); !r) return fetch_error(r.error());
        }
    }
    return std::optional<BuiltSurface>(std::move(built));
}

}  // namespace quarn
