/*
 * Turns triangles and a vertex list into a searchable navmesh, guards it with a timed read/write
 * lock and exposes it as a scene node. Navmesh::make and a field-tree read both check the indices,
 * store the arrays and then call rebuild, which derives the graph and the octree. Container hands
 * out guards that hold the lock while the navmesh is in use. NavigationalMesh keeps a Container as
 * an inheritable value, loads it together with its modified flag and draws it as debug lines.
 */
#include "engine/scene/navmesh/navmesh.hpp"

#include <chrono>
#include <unordered_map>

#include <fmt/core.h>

#include "engine/scene/debug_drawing.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

constexpr std::chrono::seconds LOCK_LIMIT{10};

// Gives the message for the first bad index, or nullopt when all are in range. An index equal to
// the count is already bad: with 4 vertices, 3 passes and 4 is reported.
std::optional<std::string> bad_index(std::span<const TriangleDefinition> triangles, std::size_t vertex_count) {
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (std::uint32_t index : triangles[i].indices)
            if (index >= vertex_count)
                return fmt::format("Navmesh triangle {} uses vertex {}, but there are {} vertices", i, index,
                                   vertex_count);
    return std::nullopt;
}

// Serves both directions: Length comes from the vector when writing and sizes the vector when
// reading. Indices are not compared with the vertices here, so a reader has to run bad_index
// afterwards.
VisitResult visit_triangles(FieldVisitor& v, std::string_view name, std::vector<TriangleDefinition>& triangles) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t length = std::uint32_t(triangles.size());
    QUARN_VISIT_TRY(v.value("Length", length));
    if (v.is_reading()) {
        // The length comes from the input, so it is checked before it decides how much assign
        // allocates.
        QUARN_VISIT_TRY(visit_detail::check_length(v, length));
        triangles.assign(length, TriangleDefinition{});
    }
    for (std::uint32_t i = 0; i < length; ++i) {
        auto item = v.enter_region(visit_detail::ItemName(i).view());
        if (!item) return std::unexpected(std::move(item).error());
        QUARN_VISIT_TRY(v.value("A", triangles[i].indices[0]));
        QUARN_VISIT_TRY(v.value("B", triangles[i].indices[1]));
        QUARN_VISIT_TRY(v.value("C", triangles[i].indices[2]));
    }
    return {};
}

}  // namespace

// Graph vertex i stands for triangle i, so the triangle numbers in the edge map serve directly as
// graph indices. One pass records directed edges, the next looks each one up reversed. For {0, 1,
// 2} and {0, 2, 3}, triangle 0 has the edge 2->0 and triangle 1 has 0->2, so they become
// neighbours.
NavmeshGraph make_graph(std::span<const TriangleDefinition> triangles, std::span<const glm::vec3> vertices) {
    NavmeshGraph graph;
    // Set before the early return so that an empty graph carries the limit too.
    graph.max_search_iterations = 1000;
    if (triangles.empty()) return graph;
    if (auto message = bad_index(triangles, vertices.size())) invariant_failed("make_graph: {}", *message);

    graph.vertices.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& t = triangles[i].indices;
        navmesh::Vertex vertex;
        vertex.triangle_index = i;
        vertex.data.position = (vertices[t[0]] + vertices[t[1]] + vertices[t[2]]) * 0.33333334f;
        graph.vertices.push_back(std::move(vertex));
    }

    // Direction matters: (1, 2) gives 0x100000002 and (2, 1) gives 0x200000001. The widening cast
    // has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    const auto key = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t(a) << 32) | b; };
    std::unordered_map<std::uint64_t, std::uint32_t> edges;
    edges.reserve(triangles.size() * 3);
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& [a, b, c] = triangles[i].indices;
        // When two triangles have the same directed edge, the later one replaces the earlier in
        // the map.
        edges.insert_or_assign(key(a, b), std::uint32_t(i));
        edges.insert_or_assign(key(b, c), std::uint32_t(i));
        edges.insert_or_assign(key(c, a), std::uint32_t(i));
    }
    const auto link_once = [&](std::uint32_t from, std::uint32_t to) {
        std::vector<std::uint32_t>& list = graph.vertices[from].data.neighbours;
        if (std::find(list.begin(), list.end(), to) == list.end()) list.push_back(to);
    };
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& [a, b, c] = triangles[i].indices;
        for (std::uint64_t reversed : {key(b, a), key(c, b), key(a, c)}) {
            auto it = edges.find(reversed);
            if (it == edges.end()) continue;
            // Linking both ways keeps the adjacency symmetric even if a duplicate edge hid this
            // triangle from lookups. An ordinary shared edge is met again from the other side, and
            // link_once drops the repeat.
            link_once(std::uint32_t(i), it->second);
            link_once(it->second, std::uint32_t(i));
        }
    }
    return graph;
}

std::expected<Navmesh, std::string> Navmesh::make(std::vector<TriangleDefinition> triangles,
                                                  std::vector<glm::vec3> vertices) {
    if (auto message = bad_index(triangles, vertices.size())) return std::unexpected(std::move(*message));
    Navmesh n;
    n.triangles_ = std::move(triangles);
    n.vertices_ = std::move(vertices);
    n.rebuild();
    return n;
}

// Has to run after any change to triangles_ or vertices_. make_graph goes first and stops on a bad
// index, before the loop below uses the indices unchecked.
void Navmesh::rebuild() {
    graph_ = make_graph(triangles_, vertices_);
    std::vector<TriangleOctree::Triangle> corners;
    corners.reserve(triangles_.size());
    for (const TriangleDefinition& t : triangles_)
        corners.push_back({vertices_[t[0]], vertices_[t[1]], vertices_[t[2]]});
    octree_ = TriangleOctree(corners);
}

VisitResult Navmesh::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    if (!v.is_reading()) {
        QUARN_VISIT_TRY(visit_field(v, "Vertices", vertices_));
        QUARN_VISIT_TRY(visit_triangles(v, "Triangles", triangles_));
        graph_ = make_graph(triangles_, vertices_);
        return {};
    }
    std::vector<glm::vec3> vertices;
    std::vector<TriangleDefinition> triangles;
    QUARN_VISIT_TRY(visit_field(v, "Vertices", vertices));
    QUARN_VISIT_TRY(visit_triangles(v, "Triangles", triangles));
    if (auto message = bad_index(triangles, vertices.size()))
        return std::unexpected(FieldVisitError::custom(std::move(*message)));
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    rebuild();
    return {};
}

namespace navmesh {

Container::ReadGuard Container::read() const {
    // Without defer_lock the constructor itself would block, with no time limit.
    std::shared_lock lock(shared_->lock, std::defer_lock);
    if (!lock.try_lock_for(LOCK_LIMIT)) stop("lock timeout");
    return ReadGuard(std::move(lock), shared_->navmesh);
}

Container::WriteGuard Container::write() const {
    std::unique_lock lock(shared_->lock, std::defer_lock);
    if (!lock.try_lock_for(LOCK_LIMIT)) stop("lock timeout");
    return WriteGuard(std::move(lock), shared_->navmesh);
}

void Container::describe(Describer& d) {
    d.type("quarn_impl::scene::navmesh::Container");
    d.field("0", shared_, meta::Display{"0"}, meta::Transient{});
}

// The temporary write guard lives until the end of the full expression, so the exclusive lock
// covers the whole visit. Writing out needs it too, because Navmesh::visit assigns graph_ in that
// direction as well.
VisitResult Container::visit(std::string_view name, FieldVisitor& v) { return write()->visit(name, v); }

bool Container::operator==(const Container& o) const {
    if (shares_with(o)) {
        // One read lock: a second one could wait behind a queued writer.
        const ReadGuard n = read();
        return n->same_geometry(*n);
    }
    // Always the same order, so two comparisons cannot wait on each other.
    const bool this_first = shared_.get() < o.shared_.get();
    const ReadGuard first = this_first ? read() : o.read();
    const ReadGuard second = this_first ? o.read() : read();
    return first->same_geometry(*second);
}

}  // namespace navmesh

// ---- Node

Uuid NavigationalMesh::type_uuid() {
    static const Uuid id = Uuid::from_literal("d0ce963c-b50a-4707-bd21-af6dc0d1c668");
    return id;
}

NodeConstructor NavigationalMesh::constructor() {
    return NodeConstructor{
        .variants = {{"Navmesh", [] { return Node::make(NavigationalMesh::make_default_variant()); }}},
        .default_node = [] { return Node::make(NavigationalMesh()); },
        .group = "",
        .assembly_name = "quarn-impl",
    };
}

NavigationalMesh NavigationalMesh::make_default_variant() {
    NavigationalMesh node;
    node.base = BaseBuilder().with_name("Navmesh").build_base();
    // The triangles run along their common edge 0-2 in opposite directions, so the graph links
    // them. All indices are below the 4 vertices, so make returns no error and the result is
    // dereferenced unchecked.
    auto made = Navmesh::make({{{0, 1, 2}}, {{0, 2, 3}}}, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}});
    node.navmesh_.set(navmesh::Container(std::move(*made)));
    return node;
}

void NavigationalMesh::describe(Describer& d) {
    d.type(TYPE_NAME,
           meta::Doc{" A navigation mesh: the surface agents may walk on, given as triangles. Each triangle is a "
                     "vertex of a graph linked to the triangles that share an edge with it, which a path search "
                     "walks. Build one from the walkable faces of a level, with every triangle wound the same "
                     "way."},
           meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Display{"Base"}, meta::Transient{});
    d.field("navmesh", navmesh_, meta::Display{"Navmesh"}, meta::ReadOnly{}, meta::Transient{});
}

// A read accepts three forms: no "Navmesh" key, which marks the value unmodified; a region holding
// "Flags" and "Value"; or the bare navmesh record under the key, which counts as modified.
VisitResult NavigationalMesh::visit(std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(base.visit("Base", v));
    if (!v.is_reading()) return visit_field(v, "Navmesh", navmesh_);
    // Read by hand so that a broken navmesh fails the read instead of being
    // skipped like other inheritable values.
    constexpr std::string_view key = "Navmesh";
    if (!v.has_key(key)) {
        navmesh_.mark_unmodified();
        return {};
    }
    if (v.has_region(key)) {
        auto inner = v.enter_region(key);
        if (!inner) return std::unexpected(std::move(inner).error());
        if (v.has_field("Flags")) {
            std::uint8_t flags = 0;
            QUARN_VISIT_TRY(v.value("Flags", flags));
            QUARN_VISIT_TRY(navmesh_.get_mut_silent().visit("Value", v));
            // Takes only the MODIFIED bit from the input and keeps the other bits as they are in
            // memory.
            navmesh_.set_flags(std::uint8_t((navmesh_.flags() & ~InheritableFlags::MODIFIED) |
                                            (flags & InheritableFlags::MODIFIED)));
            return {};
        }
    }
    QUARN_VISIT_TRY(navmesh_.get_mut_silent().visit(key, v));
    navmesh_.mark_modified();
    return {};
}

// Holds the read lock until the last line is pushed, so a writer waits for the whole draw. Each
// vertex costs 60 triangles, which is 180 lines.
void NavigationalMesh::debug_draw(SceneDrawingContext& context) {
    constexpr Color GREEN{0, 255, 0, 255};
    constexpr float RADIUS = 0.1f;
    constexpr float PI = 3.1415927f;
    const navmesh::Container::ReadGuard n = navmesh_->read();
    // A point on a small sphere: g goes from pole to pole in 6 steps of 30 degrees, k once around
    // in 6 steps of 60.
    const auto point = [&](glm::vec3 center, int g, int k) {
        const float theta = float(g) * PI / 6.0f, phi = float(k) * PI / 3.0f;
        return center + RADIUS * glm::vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                           std::cos(theta));
    };
    const auto triangle = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        context.lines.push_back({a, b, GREEN});
        context.lines.push_back({b, c, GREEN});
        context.lines.push_back({c, a, GREEN});
    };
    for (const glm::vec3& p : n->vertices()) {
        for (int g = 0; g < 6; ++g) {
            for (int k = 0; k < 6; ++k) {
                // Splits a grid cell into two triangles. At g = 5 the row g + 1 is a pole, where k
                // and k + 1 coincide, so the first triangle would collapse to a line; at g = 0 the
                // same holds for the second.
                if (g != 5) triangle(point(p, g, k), point(p, g + 1, k), point(p, g + 1, k + 1));
                if (g != 0) triangle(point(p, g + 1, k + 1), point(p, g, k + 1), point(p, g, k));
            }
        }
    }
    for (const TriangleDefinition& t : n->triangles())
        triangle(n->vertices()[t[0]], n->vertices()[t[1]], n->vertices()[t[2]]);
}

}  // namespace quarn
