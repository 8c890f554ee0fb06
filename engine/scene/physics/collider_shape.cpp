/*
 * Turns the stored description of a collider's geometry into a shape of the physics library, and
 * also describes its fields for reflection and prints it as text. Analytic shapes go straight from
 * their numbers to a library factory. Shapes that borrow geometry look up their source nodes in
 * the pool, bake triangles or heights from them and hand the baked data over. A null result means
 * that the sources gave no shape at this call, so callers must test for it. No state is held
 * between calls: a conversion reads the nodes as they stand at that moment.
 */
#include "engine/scene/physics/collider_shape.hpp"

#include <fmt/core.h>

#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/node/node.hpp"
#include "engine/scene/physics/collision_geometry.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {
// Both constants are metadata attached to the field descriptions. The conversion further down
// passes the stored numbers on as they are, without consulting them.
constexpr meta::Min MIN_SIZE{0.001};
constexpr meta::Step SIZE_STEP{0.05};
}  // namespace

void BallShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::BallShape", meta::Doc{" Ball is an ideal sphere shape defined by a single parameter - its radius."});
    d.field("radius", radius, meta::Doc{"Radius of the sphere."}, MIN_SIZE, SIZE_STEP);
}

void CylinderShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::CylinderShape", meta::Doc{" Cylinder shape aligned in Y axis."});
    d.field("half_height", half_height,
            meta::Doc{"Half height of the cylinder, actual height will be 2 times bigger."}, MIN_SIZE, SIZE_STEP);
    d.field("radius", radius, meta::Doc{"Radius of the cylinder."}, MIN_SIZE, SIZE_STEP);
}

void ConeShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::ConeShape", meta::Doc{" Cone shape aligned in Y axis."});
    d.field("half_height", half_height, meta::Doc{"Half height of the cone, actual height will be 2 times bigger."},
            MIN_SIZE, SIZE_STEP);
    d.field("radius", radius, meta::Doc{"Radius of the cone base."}, MIN_SIZE, SIZE_STEP);
}

void CuboidShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::CuboidShape", meta::Doc{" Cuboid shape (box)."});
    d.field("half_extents", half_extents,
            meta::Doc{"Half extents of the box. X - half width, Y - half height, Z - half depth. Actual _size_ will "
                      "be 2 times bigger."},
            MIN_SIZE, SIZE_STEP);
}

void CapsuleShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::CapsuleShape", meta::Doc{" Arbitrary capsule shape defined by 2 points (which forms axis) and a radius."});
    // The end points get no minimum or step, unlike the radius: they are positions, for which zero
    // and negative coordinates are ordinary values.
    d.field("begin", begin, meta::Doc{"Begin point of the capsule."});
    d.field("end", end, meta::Doc{"End point of the capsule."});
    d.field("radius", radius, meta::Doc{"Radius of the capsule."}, MIN_SIZE, SIZE_STEP);
}

void SegmentShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::SegmentShape", meta::Doc{" Arbitrary segment shape defined by two points."});
    d.field("begin", begin, meta::Doc{"Begin point of the segment."});
    d.field("end", end, meta::Doc{"End point of the segment."});
}

void TriangleShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::TriangleShape", meta::Doc{" Arbitrary triangle shape."});
    d.field("a", a, meta::Doc{"First point of the triangle shape."});
    d.field("b", b, meta::Doc{"Second point of the triangle shape."});
    d.field("c", c, meta::Doc{"Third point of the triangle shape."});
}

void GeometrySource::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::GeometrySource", meta::Doc{" Geometry source for colliders with complex geometry."});
    // The member is called handle but is described under the name, key and display text "0".
    // Renaming the C++ member leaves the described name alone; changing the string does not.
    d.field("0", handle, meta::Key{"0"}, meta::Display{"0"});
}

void TrimeshShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::TrimeshShape", meta::Doc{" Arbitrary triangle mesh shape."});
    d.field("sources", sources, meta::Doc{"Geometry sources for the shape."});
}

void HeightfieldShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::HeightfieldShape", meta::Doc{" Arbitrary height field shape."});
    d.field("geometry_source", geometry_source, meta::Doc{"A handle to terrain scene node."});
}

void ConvexPolyhedronShape::describe(Describer& d) {
    d.type("quarn_impl::scene::collider::ConvexPolyhedronShape", meta::Doc{" Arbitrary convex polyhedron shape."});
    d.field("geometry_source", geometry_source, meta::Doc{"A handle to a mesh node."});
}

// Doubled braces in the format strings print as single ones, so a ball of radius 0.5 gives
// "Ball(BallShape { radius: 0.5 })". The word before the parenthesis is a label of its own and can
// differ from the type: ConvexPolyhedronShape prints as "Polyhedron".
std::string debug_text(const ColliderShape& shape) {
    auto v3 = [](glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); };
    auto src = [](const GeometrySource& s) { return fmt::format("GeometrySource({})", to_string(s.handle)); };
    // A local struct cannot capture the two lambdas, so it holds references to them; both outlive
    // the visit. std::visit needs an overload for every alternative, so adding a shape to the
    // variant without one here fails to compile.
    struct Visitor {
        decltype(v3)& vec;
        decltype(src)& source;
        std::string operator()(const BallShape& s) const { return fmt::format("Ball(BallShape {{ radius: {} }})", s.radius); }
        std::string operator()(const CylinderShape& s) const {
            return fmt::format("Cylinder(CylinderShape {{ half_height: {}, radius: {} }})", s.half_height, s.radius);
        }
        std::string operator()(const ConeShape& s) const {
            return fmt::format("Cone(ConeShape {{ half_height: {}, radius: {} }})", s.half_height, s.radius);
        }
        std::string operator()(const CuboidShape& s) const {
            return fmt::format("Cuboid(CuboidShape {{ half_extents: {} }})", vec(s.half_extents));
        }
        std::string operator()(const CapsuleShape& s) const {
            return fmt::format("Capsule(CapsuleShape {{ begin: {}, end: {}, radius: {} }})", vec(s.begin), vec(s.end),
                               s.radius);
        }
        std::string operator()(const SegmentShape& s) const {
            return fmt::format("Segment(SegmentShape {{ begin: {}, end: {} }})", vec(s.begin), vec(s.end));
        }
        std::string operator()(const TriangleShape& s) const {
            return fmt::format("Triangle(TriangleShape {{ a: {}, b: {}, c: {} }})", vec(s.a), vec(s.b), vec(s.c));
        }
        std::string operator()(const TrimeshShape& s) const {
            std::string list;
            // The separator goes in front of an entry only once the list has text: two sources
            // give "GeometrySource(x), GeometrySource(y)", and no sources leave the brackets
            // empty.
            for (const auto& g : s.sources) list += (list.empty() ? "" : ", ") + source(g);
            return fmt::format("Trimesh(TrimeshShape {{ sources: [{}] }})", list);
        }
        std::string operator()(const HeightfieldShape& s) const {
            return fmt::format("Heightfield(HeightfieldShape {{ geometry_source: {} }})", source(s.geometry_source));
        }
        std::string operator()(const ConvexPolyhedronShape& s) const {
            return fmt::format("Polyhedron(ConvexPolyhedronShape {{ geometry_source: {} }})", source(s.geometry_source));
        }
    };
    return std::visit(Visitor{v3, src}, shape);
}

const CollisionMeshSource* collision_mesh_source(const Node& node) {
    // static_cast checks nothing at run time. It relies on the node answering the query with a
    // pointer that really belongs to the type asked for, so the typeid and the cast must name the
    // same type.
    return static_cast<const CollisionMeshSource*>(node->query_component_ref(typeid(CollisionMeshSource)));
}

const CollisionHeightSource* collision_height_source(const Node& node) {
    return static_cast<const CollisionHeightSource*>(node->query_component_ref(typeid(CollisionHeightSource)));
}

namespace {

// Used for log messages only. A handle that cannot be borrowed gives an empty name rather than an
// error.
std::string owner_name(PoolHandle<Node> owner, const ObjectPool<Node>& nodes) {
    const Node* node = nodes.try_borrow(owner);
    return node ? node->base().name_owned() : std::string();
}

// A mesh node's surfaces as collision geometry.
class MeshGeometry final : public CollisionMeshSource {
public:
    // Keeps a reference, not a copy, so the mesh must outlive this object. Here it lives only for
    // the length of one shape conversion.
    explicit MeshGeometry(const Mesh& mesh) : mesh_(mesh) {}

    std::size_t surface_count() const override { return mesh_.surfaces().size(); }

    // The index must be below surface_count(). The callback runs only when the result is Loaded;
    // in the other cases the state alone tells the baker why there is nothing to read.
    SourceDataState read_surface(std::size_t index,
                                 const std::function<void(const SurfaceGeometryReader&)>& read) const override {
        const SurfaceResource& resource = *mesh_.surfaces()[index].data;
        if (resource.is_none()) return SourceDataState::Missing;
        const ResourceDataRef<SurfaceData> data = resource.data();
        const ResourceState& state = data.header().state();
        // Not loaded yet, or not even asked for: it may still come.
        if (std::holds_alternative<ResourcePending>(state) || std::holds_alternative<ResourceUnloaded>(state))
            return SourceDataState::Pending;
        // Tested after the pending states on purpose: a surface that is still loading may have no
        // data either, and would then be reported as Failed instead of Pending.
        if (!data) return SourceDataState::Failed;
        // Refers to the surface data held by the local `data`, so the reader is valid only during
        // the callback and must not be stored by it.
        struct Reader final : SurfaceGeometryReader {
            const SurfaceData& d;
            explicit Reader(const SurfaceData& d) : d(d) {}
            std::size_t vertex_count() const override { return d.vertex_buffer().vertex_count(); }
            std::optional<glm::vec3> position(std::uint32_t v) const override {
                // A position that cannot be read becomes an empty optional, which leaves the
                // decision about the bad vertex to the baker.
                auto p = d.vertex_buffer().read_3_f32(v, VertexAttributeUsage::Position);
                if (!p) return std::nullopt;
                return *p;
            }
            std::size_t triangle_count() const override { return d.geometry_buffer().size(); }
            IndexedTriangle triangle(std::size_t t) const override {
                return d.geometry_buffer().triangles()[t].indices;
            }
        } reader(*data);
        read(reader);
        return SourceDataState::Loaded;
    }

private:
    const Mesh& mesh_;
};

// The mesh geometry of each source, seen from the collider; null for
// sources that are not live meshes.
struct MeshSources {
    // Owns the adapters that entries in `sources` point to, so the whole struct must stay alive
    // while the sources are being baked. The unique_ptr keeps an adapter at a fixed address when
    // this vector grows; storing MeshGeometry by value would leave earlier pointers dangling after
    // a reallocation.
    std::vector<std::unique_ptr<MeshGeometry>> meshes;
    std::vector<TrimeshBakeSource> sources;
};

// Gives one entry per source, in the same order, with repeated handles repeated in the result.
// Callers can therefore index the output by the position of the input.
MeshSources mesh_sources(std::span<const GeometrySource> sources, const glm::mat4& owner_inverse,
                         const ObjectPool<Node>& nodes) {
    MeshSources out;
    out.sources.reserve(sources.size());
    for (const GeometrySource& s : sources) {
        const Node* node = nodes.try_borrow(s.handle);
        const CollisionMeshSource* mesh = nullptr;
        if (node) {
            // A Mesh is wrapped in an adapter owned by the result. Another kind of node may offer
            // the geometry interface itself, and then its own pointer is used with nothing to own.
            if (const Mesh* m = node->query_component<Mesh>()) {
                out.meshes.push_back(std::make_unique<MeshGeometry>(*m));
                mesh = out.meshes.back().get();
            } else {
                mesh = collision_mesh_source(*node);
            }
        }
        // The product takes a vertex from the mesh's local frame to the world and from there into
        // the collider's frame. With the collider at x = 10 and the mesh at x = 12, both unrotated
        // and unscaled, the mesh origin lands at x = 2. The order matters, since matrix products
        // do not commute. A null mesh gets the identity as a filler.
        out.sources.push_back({mesh, mesh ? owner_inverse * node->base().global_transform() : glm::mat4(1.0f)});
    }
    return out;
}

SharedNativeShape trimesh(const TrimeshShape& shape, const glm::mat4& owner_inverse, PoolHandle<Node> owner,
                          const ObjectPool<Node>& nodes) {
    // No sources assigned is an ordinary state for a new shape, so it returns null before baking
    // and without a warning.
    if (shape.sources.empty()) return nullptr;
    // Held in a local until baking is done, because the baker follows pointers into it.
    const MeshSources sources = mesh_sources(shape.sources, owner_inverse, nodes);
    auto baked = bake_triangles(sources.sources);
    if (!baked) {
        // A surface still loading: the collider waits rather than exist
        // with triangles missing.
        if (baked.error().kind == BakeError::Kind::BadData)
            EngineLog::warn(fmt::format("Failed to create triangle mesh collider for {}: {}",
                                        owner_name(owner, nodes), baked.error().detail));
        return nullptr;
    }
    if (baked->triangles.empty()) {
        EngineLog::warn(fmt::format("Failed to create triangle mesh collider for {}, it has no vertices!",
                                    owner_name(owner, nodes)));
        // Swaps the empty result for one triangle of zero area at the collider's origin, so the
        // library factory gets a non-empty list. Vertices are replaced as well, which leaves
        // exactly one, and index 0 is valid for all three corners.
        baked->vertices.assign(1, glm::vec3(0.0f));
        baked->triangles.assign(1, IndexedTriangle{0, 0, 0});
    }
    return make_trimesh_shape(std::move(baked->vertices), std::move(baked->triangles));
}

// Takes no owner_inverse, unlike the mesh-based shapes: the field is baked from the terrain's
// height source alone, and neither node's transform enters into it.
SharedNativeShape heightfield(const HeightfieldShape& shape, PoolHandle<Node> owner, const ObjectPool<Node>& nodes) {
    const Node* node = nodes.try_borrow(shape.geometry_source.handle);
    // A dead handle and a live node without height data end the same way, as null without a
    // warning.
    const CollisionHeightSource* terrain = node ? collision_height_source(*node) : nullptr;
    if (!terrain) return nullptr;
    auto field = bake_heightfield(*terrain);
    if (!field) {
        // Only BadData is worth a warning. Other kinds of error return null quietly, as they do
        // for the mesh-based shapes.
        if (field.error().kind == BakeError::Kind::BadData)
            EngineLog::warn(fmt::format("Failed to create height field collider for {}: {}", owner_name(owner, nodes),
                                        field.error().detail));
        return nullptr;
    }
    return make_heightfield_shape(std::move(*field));
}

SharedNativeShape polyhedron(const ConvexPolyhedronShape& shape, const glm::mat4& owner_inverse,
                             PoolHandle<Node> owner, const ObjectPool<Node>& nodes) {
    // The single source is viewed as a span of length one, so the trimesh lookup can be reused.
    // The result then has exactly one entry, which makes the index 0 below valid.
    const MeshSources sources = mesh_sources(std::span(&shape.geometry_source, 1), owner_inverse, nodes);
    // Checked before baking, so a source that is unset, gone or not a mesh gives null without a
    // log message.
    if (!sources.sources[0].mesh) return nullptr;
    auto baked = bake_triangles(sources.sources);
    if (!baked) {
        if (baked.error().kind == BakeError::Kind::BadData)
            EngineLog::warn(fmt::format("Failed to create convex polyhedron collider for {}: {}",
                                        owner_name(owner, nodes), baked.error().detail));
        return nullptr;
    }
    // No placeholder triangle here, in contrast to trimesh: without triangles there is no volume
    // to split into convex parts, so the collider gets no shape.
    if (baked->triangles.empty()) return nullptr;
    return make_convex_decomposition_shape(std::move(baked->vertices), std::move(baked->triangles));
}

}  // namespace

// The transforms are baked into the vertices at this call, so a mesh source that moves relative to
// the collider afterwards needs a new conversion to be followed. The owner handle serves only to
// name the node in warnings.
SharedNativeShape collider_shape_into_native_shape(const ColliderShape& shape, const glm::mat4& owner_inverse,
                                                   PoolHandle<Node> owner, const ObjectPool<Node>& nodes) {
    // The reference members are good only for the duration of the visit, which finishes before
    // this function returns. As in debug_text, a new alternative in the variant needs an overload
    // here before the code compiles.
    struct Visitor {
        const glm::mat4& inverse;
        PoolHandle<Node> owner;
        const ObjectPool<Node>& nodes;
        SharedNativeShape operator()(const BallShape& s) const { return make_ball_shape(s.radius); }
        SharedNativeShape operator()(const CylinderShape& s) const { return make_cylinder_shape(s.half_height, s.radius); }
        SharedNativeShape operator()(const ConeShape& s) const { return make_cone_shape(s.half_height, s.radius); }
        SharedNativeShape operator()(const CuboidShape& s) const { return make_cuboid_shape(s.half_extents); }
        SharedNativeShape operator()(const CapsuleShape& s) const { return make_capsule_shape(s.begin, s.end, s.radius); }
        SharedNativeShape operator()(const SegmentShape& s) const { return make_segment_shape(s.begin, s.end); }
        SharedNativeShape operator()(const TriangleShape& s) const { return make_triangle_shape(s.a, s.b, s.c); }
        SharedNativeShape operator()(const TrimeshShape& s) const { return trimesh(s, inverse, owner, nodes); }
        SharedNativeShape operator()(const HeightfieldShape& s) const { return heightfield(s, owner, nodes); }
        SharedNativeShape operator()(const ConvexPolyhedronShape& s) const {
            return polyhedron(s, inverse, owner, nodes);
        }
    };
    return std::visit(Visitor{owner_inverse, owner, nodes}, shape);
}

}  // namespace quarn
