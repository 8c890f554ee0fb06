/*
 * Turns the mesh geometries of one FBX model into surfaces and puts them on a single mesh node.
 * For each geometry, tables of skin weights and blend shape channels are gathered first; the
 * polygon walk then cuts polygons into triangles and feeds each triangle corner to the accumulator
 * of its material. An accumulator merges equal vertices and keeps skin weights and shape offsets
 * in step with them. Finished accumulators become vertex and triangle buffers, then surfaces.
 * Errors travel up as return values, and the graph is touched only by the last statement of the
 * conversion.
 */
#include "engine/resource/fbx/convert.hpp"

#include <cstring>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/triangulator.hpp"

namespace quarn {

namespace {

using Kind = FbxError::Kind;

// Weights below this sum are left as they are when a fifth one is dropped.
constexpr float kWeightEpsilon = 1.1920929e-7f;

// One surface in the making, for one geometry and one material slot. A vertex index means the same
// in the builder, in skin_data and as a key of the blend shape maps, so they may grow only when
// the builder reports a new vertex.
struct SurfaceAccumulator {
    std::variant<RawMeshBuilder<StaticVertex>, RawMeshBuilder<AnimatedVertex>> builder;
    // Mirrors the number of distinct vertices in the builder, so it is also the index the next new
    // one gets.
    std::uint32_t vertex_count = 0;
    std::vector<InputBlendShapeData> blend_shapes;
    // Stays empty for geometry without deformers; otherwise it gains one entry per distinct
    // vertex.
    std::vector<VertexWeightSet> skin_data;
};

// The channel pointer refers into the component pool, which has to outlive the list.
struct Channel {
    std::string name;
    float deform_percent = 100.0f;
    const FbxBlendShapeChannel* channel = nullptr;
};

std::expected<const FbxDeformer*, FbxError> deformer_at(const FbxComponentPool& pool, ErasedPoolHandle h) {
    return fbx_component<FbxDeformer>(pool, FbxComponentHandle(h));
}

// Indexed by control point, not by final vertex, so corners that share a control point share an
// entry. Influences are taken in deformer and cluster order: the first four found for a point are
// kept. A point that no cluster names keeps an untouched set.
std::expected<std::vector<VertexWeightSet>, FbxError> skin_table(const FbxComponentPool& pool,
                                                                 const FbxMeshGeometry& geometry) {
    std::vector<VertexWeightSet> table(geometry.vertices.size());
    for (ErasedPoolHandle dh : geometry.deformers) {
        auto deformer = deformer_at(pool, dh);
        if (!deformer) return std::unexpected(deformer.error());
        for (FbxComponentHandle sub : (*deformer)->subdeformers) {
            const FbxComponent* c = pool.try_borrow(sub);
            const FbxCluster* cluster = c ? c->as<FbxCluster>() : nullptr;
            // Sub-deformers may also be blend shape channels, which channel_list collects, so
            // another kind is passed over here rather than reported.
            if (!cluster) continue;
            for (const auto& [index, weight] : cluster->weights) {
                if (index < 0 || std::size_t(index) >= table.size()) return fbx_fail(Kind::IndexOutOfBounds);
                VertexWeightSet& set = table[std::size_t(index)];
                if (set.count < 4) {
                    set.weights[set.count++] = VertexWeight{weight, cluster->model.erased()};
                    continue;
                }
                // A fifth influence is dropped; the four kept ones are
                // scaled to sum to one so the vertex keeps its full weight.
                float sum = 0.0f;
                // Kept weights 0.4, 0.2, 0.1 and 0.1 sum to 0.8 and become 0.5, 0.25, 0.125 and
                // 0.125. A sixth influence then finds a sum of about one and changes next to
                // nothing.
                for (const VertexWeight& w : set.weights) sum += w.value;
                if (sum >= kWeightEpsilon)
                    for (VertexWeight& w : set.weights) w.value /= sum;
            }
        }
    }
    return table;
}

// A channel's position in this list is also the index of its entry in each accumulator's
// blend_shapes; add_blend_offsets relies on the two orders being equal.
std::expected<std::vector<Channel>, FbxError> channel_list(const FbxComponentPool& pool,
                                                           const FbxMeshGeometry& geometry) {
    std::vector<Channel> channels;
    for (ErasedPoolHandle dh : geometry.deformers) {
        auto deformer = deformer_at(pool, dh);
        if (!deformer) return std::unexpected(deformer.error());
        for (FbxComponentHandle sub : (*deformer)->subdeformers) {
            const FbxComponent* c = pool.try_borrow(sub);
            const FbxBlendShapeChannel* channel = c ? c->as<FbxBlendShapeChannel>() : nullptr;
            if (channel) channels.push_back({channel->name, channel->deform_percent, channel});
        }
    }
    return channels;
}

// The rightmost factor acts first. With (90, 0, 90) the X turn takes +Y to +Z and the Z turn
// leaves it there; the opposite order would end at -X.
glm::quat euler_degrees(glm::vec3 degrees) {
    const glm::vec3 r = degrees * kFbxDegToRad;
    return glm::angleAxis(r.z, glm::vec3(0, 0, 1)) * glm::angleAxis(r.y, glm::vec3(0, 1, 0)) *
           glm::angleAxis(r.x, glm::vec3(1, 0, 0));
}

// The division matters only for a projective matrix; the geometric transform used here keeps w at
// 1. A w of zero returns the undivided vector instead of infinities.
glm::vec3 transform_point(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 t = m * glm::vec4(p, 1.0f);
    return t.w != 0.0f ? glm::vec3(t) / t.w : glm::vec3(t);
}

// Everything one corner needs, looked up once per geometry.
struct GeometryContext {
    const FbxComponentPool& pool;
    const FbxMeshGeometry& geometry;
    const glm::mat4& transform;
    // The upper 3x3 part of the transform, for directions: normals and tangents must not pick up
    // the translation.
    const glm::mat3 linear;
    const std::vector<VertexWeightSet>& skin;
    const std::vector<Channel>& channels;
    std::vector<SurfaceAccumulator>& surfaces;
    bool warned_material = false;
};

// An absent layer is normal and gives the fallback, while a failed lookup in a present layer is an
// error. Both the control point c and the index list position p are passed on, since a layer may
// be keyed by either.
template <class T>
std::expected<glm::vec3, FbxError> layer_vec3(const std::optional<FbxLayerElement<glm::vec3>>& layer, std::size_t c,
                                              std::size_t p, glm::vec3 fallback) {
    if (!layer) return fallback;
    auto v = layer->get(c, p);
    if (!v) return std::unexpected(v.error());
    return **v;
}

// Records how each channel moves the new vertex k, which came from control point c. It must run
// once per distinct vertex, right after the vertex gets its index, because k is the key under
// which the offsets are stored.
std::expected<void, FbxError> add_blend_offsets(GeometryContext& g, SurfaceAccumulator& surface, std::size_t c,
                                                std::uint32_t k) {
    for (std::size_t i = 0; i < g.channels.size(); ++i) {
        // Missing or of another kind, the channel's geometry is not a shape.
        const FbxComponent* component = g.pool.try_borrow(g.channels[i].channel->geometry);
        const FbxShapeGeometry* shape = component ? component->as<FbxShapeGeometry>() : nullptr;
        if (!shape) return fbx_fail(Kind::UnexpectedType);
        // Shapes are sparse: indices maps a control point to an entry of the shape's own lists. If
        // it maps 7 to 2, control point 7 takes vertices[2]; a point that is not listed is not
        // moved by this shape and gets no map entry.
        auto it = shape->indices.find(std::int32_t(c));
        if (it == shape->indices.end()) continue;
        if (it->second < 0) return fbx_fail(Kind::IndexOutOfBounds);
        const std::size_t j = std::size_t(it->second);
        InputBlendShapeData& data = surface.blend_shapes[i];
        auto put = [&](const std::vector<glm::vec3>& list, std::map<std::uint32_t, HalfVec3>& map) -> bool {
            if (j >= list.size()) return false;
            map[k] = to_half3(list[j].x, list[j].y, list[j].z);
            return true;
        };
        // Positions are required, normals and tangents only when the shape has them. A list too
        // short for j fails the conversion.
        if (!put(shape->vertices, data.positions)) return fbx_fail(Kind::IndexOutOfBounds);
        if (shape->normals && !put(*shape->normals, data.normals)) return fbx_fail(Kind::IndexOutOfBounds);
        if (shape->tangents && !put(*shape->tangents, data.tangents)) return fbx_fail(Kind::IndexOutOfBounds);
    }
    return {};
}

// Adds one triangle corner to the surface of its material. c selects the control point, p is the
// corner's place in the index list and polygon the running polygon number; the attribute layers
// are read through these three.
std::expected<void, FbxError> add_corner(GeometryContext& g, std::size_t p, std::size_t c, std::size_t polygon) {
    const FbxMeshGeometry& geo = g.geometry;
    if (c >= geo.vertices.size()) return fbx_fail(Kind::IndexOutOfBounds);
    const glm::vec3 position = transform_point(g.transform, geo.vertices[c]);
    auto normal = layer_vec3<glm::vec3>(geo.normals, c, p, glm::vec3(0, 1, 0));
    if (!normal) return std::unexpected(normal.error());
    // The fallback is only a placeholder: when the geometry has no tangent layer, convert_fbx_mesh
    // calls calculate_tangents on the finished surface.
    auto tangent = layer_vec3<glm::vec3>(geo.tangents, c, p, glm::vec3(0, 1, 0));
    if (!tangent) return std::unexpected(tangent.error());
    glm::vec2 uv(0.0f);
    if (geo.uvs) {
        auto v = geo.uvs->get(c, p);
        if (!v) return std::unexpected(v.error());
        uv = **v;
    }
    std::int32_t material = 0;
    if (geo.materials) {
        const FbxMapping m = geo.materials->mapping;
        // For p = 7 in polygon 2, ByPolygonVertex reads entry 7, AllSame entry 0 and ByPolygon
        // entry 2.
        const std::size_t position_in_layer = m == FbxMapping::ByPolygonVertex ? p : m == FbxMapping::AllSame ? 0 : polygon;
        auto v = geo.materials->at_position(position_in_layer);
        if (!v) return std::unexpected(v.error());
        material = **v;
    }
    // Surface 0 exists even for a model without materials, so the fallback index is valid. The
    // flag limits the warning to one per geometry.
    if (material < 0 || std::size_t(material) >= g.surfaces.size()) {
        if (!g.warned_material)
            EngineLog::warn(fmt::format("FBX: a polygon names material {} of {}; surface 0 takes it", material,
                                        g.surfaces.size()));
        g.warned_material = true;
        material = 0;
    }
    SurfaceAccumulator& surface = g.surfaces[std::size_t(material)];
    // Taken before the insertion, so that it is the new vertex's index if the insertion adds one.
    const std::uint32_t k = surface.vertex_count;
    const glm::vec3 n = g.linear * *normal;
    const glm::vec4 t(g.linear * *tangent, 1.0f);
    // The V axis is flipped: a v of 0.25 becomes 0.75.
    const glm::vec2 tex(uv.x, 1.0f - uv.y);
    const bool fresh = std::visit(
        [&](auto& builder) {
            using V = std::decay_t<decltype(builder)>;
            if constexpr (std::is_same_v<V, RawMeshBuilder<StaticVertex>>)
                return builder.insert(StaticVertex{position, tex, n, t, glm::vec2(0.0f)});
            else
                return builder.insert(AnimatedVertex{position, tex, n, t, glm::vec4(0.0f), {}});
        },
        surface.builder);
    // The corner matched an earlier vertex, whose weights and offsets are already stored. Adding
    // them again would shift skin_data against the vertices.
    if (!fresh) return {};
    ++surface.vertex_count;
    if (!geo.deformers.empty()) surface.skin_data.push_back(g.skin[c]);
    return add_blend_offsets(g, surface, c, k);
}

// Splits the flat index list into polygons and emits their triangles. A negative index closes a
// polygon, and the end of the list closes a last one that has no such mark.
std::expected<void, FbxError> walk_polygons(GeometryContext& g) {
    const std::vector<std::int32_t>& indices = g.geometry.indices;
    const std::size_t vertex_count = g.geometry.vertices.size();
    const bool count_polygons = g.geometry.materials && g.geometry.materials->mapping == FbxMapping::ByPolygon;
    std::size_t polygon = 0;
    std::vector<std::size_t> points;
    std::vector<glm::vec3> corners;
    std::size_t pos = 0;
    while (pos < indices.size()) {
        const std::size_t start = pos;
        points.clear();
        while (pos < indices.size()) {
            const std::int32_t i = indices[pos++];
            // The closing index is stored as its bitwise complement: 4, 5, -7 is a triangle of
            // control points 4, 5 and 6.
            points.push_back(i < 0 ? std::size_t(~i) : std::size_t(i));
            if (i < 0) break;
        }
        const bool in_range =
            std::all_of(points.begin(), points.end(), [&](std::size_t c) { return c < vertex_count; });
        std::vector<std::array<std::uint32_t, 3>> triangles;
        // A polygon naming a missing control point is dropped whole.
        if (points.size() == 3 && in_range) {
            triangles.push_back({0, 1, 2});
        } else if (points.size() > 3 && in_range) {
            corners.clear();
            // The triangulator gets positions without the geometric transform, and its result
            // indexes points, not the control points themselves.
            for (std::size_t c : points) corners.push_back(g.geometry.vertices[c]);
            triangles = triangulate_polygon(corners);
        }
        // start + corner restores the place in the index list, which per-corner layers need.
        // Polygons with fewer than three points have no triangles and add nothing.
        for (const auto& triangle : triangles)
            for (std::uint32_t corner : triangle)
                if (auto r = add_corner(g, start + corner, points[corner], polygon); !r) return r;
        // Dropped polygons are counted too, otherwise the materials of the following ones would
        // slip by one.
        if (count_polygons) ++polygon;
    }
    return {};
}

// Uses up the accumulator's builder but leaves skin_data for the caller, which moves it into the
// surface afterwards.
std::expected<SurfaceData, FbxError> build_surface_data(SurfaceAccumulator& acc) {
    SurfaceData data;
    if (auto* s = std::get_if<RawMeshBuilder<StaticVertex>>(&acc.builder)) {
        data = SurfaceData::from_raw_mesh(std::move(*s).build());
    } else {
        RawMesh<AnimatedVertex> mesh = std::move(std::get<RawMeshBuilder<AnimatedVertex>>(acc.builder)).build();
        // The vertices are copied as raw bytes, so animated_vertex_layout has to match
        // AnimatedVertex in offsets and size. A change to the struct needs the same change there.
        std::vector<std::uint8_t> bytes(mesh.vertices.size() * sizeof(AnimatedVertex));
        if (!bytes.empty()) std::memcpy(bytes.data(), mesh.vertices.data(), bytes.size());
        auto vb = VertexBuffer::new_with_layout(animated_vertex_layout(), std::uint32_t(mesh.vertices.size()),
                                                std::move(bytes));
        if (!vb) return std::unexpected(FbxError::custom("the skinned vertex layout was refused"));
        data = SurfaceData(std::move(*vb), TriangleBuffer(std::move(mesh.triangles)));
    }
    if (!acc.blend_shapes.empty()) {
        const std::uint32_t n = data.vertex_buffer().vertex_count();
        // Checked before from_lists builds the container, so an oversized set ends as an error
        // naming both counts.
        if (!BlendShapesContainer::fits(n, acc.blend_shapes.size()))
            return std::unexpected(FbxError::custom(fmt::format(
                "{} blend shapes of {} vertices exceed the blend shape storage", acc.blend_shapes.size(), n)));
        data.set_blend_shapes_container(BlendShapesContainer::from_lists(n, acc.blend_shapes));
    }
    return data;
}

}  // namespace

glm::quat fbx_euler_to_quat(glm::vec3 degrees) { return euler_degrees(degrees); }

// Scale acts first and translation last: with scale 2 and translation 5 along X, a point at x = 1
// lands at 7.
glm::mat4 fbx_geometric_transform(const FbxModel& model) {
    const glm::mat4 t = glm::translate(glm::mat4(1.0f), model.geometric_translation);
    const glm::mat4 r = glm::mat4_cast(euler_degrees(model.geometric_rotation));
    const glm::mat4 s = glm::scale(glm::mat4(1.0f), model.geometric_scale);
    return t * r * s;
}

std::expected<PoolHandle<Node>, FbxError> convert_fbx_mesh(BaseBuilder base, const FbxComponentPool& pool,
                                                           const FbxModel& model, Graph& graph,
                                                           const FbxMaterialTable& materials) {
    const glm::mat4 transform = fbx_geometric_transform(model);
    std::vector<Surface> surfaces;
    std::vector<Channel> channels;
    for (FbxComponentHandle gh : model.geoms) {
        auto geometry = fbx_component<FbxMeshGeometry>(pool, gh);
        if (!geometry) return std::unexpected(geometry.error());
        const FbxMeshGeometry& geo = **geometry;
        auto skin = skin_table(pool, geo);
        if (!skin) return std::unexpected(skin.error());
        auto geo_channels = channel_list(pool, geo);
        if (!geo_channels) return std::unexpected(geo_channels.error());
        if (!channels.empty()) EngineLog::warn("More than two geoms with blend shapes?");
        channels = std::move(*geo_channels);

        SurfaceAccumulator prepared;
        // The choice depends on any deformer being present, so geometry with blend shapes alone
        // also gets animated vertices, and its skin sets stay empty.
        if (geo.deformers.empty()) prepared.builder = RawMeshBuilder<StaticVertex>();
        else prepared.builder = RawMeshBuilder<AnimatedVertex>();
        for (const Channel& c : channels) prepared.blend_shapes.push_back({c.name, c.deform_percent, {}, {}, {}});
        // At least one accumulator is made, and each starts with the same list of still empty
        // blend shapes. Slots that no polygon uses are kept, so that index i stays the material
        // index.
        std::vector<SurfaceAccumulator> accumulators(std::max<std::size_t>(1, model.materials.size()), prepared);

        // The context holds references to locals of this loop pass and must not outlive it.
        GeometryContext g{pool, geo, transform, glm::mat3(transform), *skin, channels, accumulators};
        if (auto walked = walk_polygons(g); !walked) return std::unexpected(walked.error());

        for (std::size_t i = 0; i < accumulators.size(); ++i) {
            auto data = build_surface_data(accumulators[i]);
            if (!data) return std::unexpected(data.error());
            // The result is dropped on purpose of the cast, so a failure here does not stop the
            // conversion.
            if (!geo.tangents) (void)data->calculate_tangents();
            SurfaceBuilder builder(SurfaceResource::new_embedded(std::move(*data)));
            if (i < model.materials.size()) {
                auto found = materials.find(model.materials[i]);
                if (found != materials.end()) builder = std::move(builder).with_material(found->second);
                else EngineLog::err("No respective material");
            }
            Surface surface = std::move(builder).build();
            surface.vertex_weights = std::move(accumulators[i].skin_data);
            surfaces.push_back(std::move(surface));
        }
    }
    std::vector<BlendShape> blend_shapes;
    for (const Channel& c : channels) blend_shapes.push_back({c.deform_percent, c.name});
    return MeshBuilder(std::move(base)).with_blend_shapes(std::move(blend_shapes)).with_surfaces(std::move(surfaces)).build(graph);
}

}  // namespace quarn
