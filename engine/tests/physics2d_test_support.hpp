// A scene with 2D bodies, colliders and joints, shared by the 2D physics
// tests.
#pragma once

#include <cmath>
#include <string_view>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/dim2/collider.hpp"
#include "engine/scene/dim2/joint.hpp"
#include "engine/scene/dim2/rigid_body.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"

namespace quarn::physics2d_test {

using Handle = PoolHandle<Node>;

// Takes degrees and converts them, because glm::angleAxis expects radians. Z points out of the 2D
// plane, so a positive angle turns +X towards +Y: 90 degrees takes (1, 0) to (0, 1).
inline glm::quat about_z(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 0.0f, 1.0f));
}

// Owns a whole scene and lends a test short ways to fill and step it. Members are initialised in
// the order they are declared, so scene has to stay above graph, which refers into it.
struct Scene2D {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    log::Capture logs;
    // Read before the constructor body switches info logging on, so it holds the caller's setting
    // and the destructor can put that back for the next test.
    bool info_was_enabled = EngineLog::info_enabled();

    Scene2D() { EngineLog::set_info_enabled(true); }
    ~Scene2D() { EngineLog::set_info_enabled(info_was_enabled); }

    Handle body(std::string_view name, RigidBodyType type, glm::vec2 at = glm::vec2(0.0f), float degrees = 0.0f) {
        dim2::RigidBody b;
        b.base = BaseBuilder()
                     .with_name(name)
                     .with_local_transform(TransformBuilder()
                                               .with_local_position(glm::vec3(at, 0.0f))
                                               .with_local_rotation(about_z(degrees))
                                               .build())
                     .build_base();
        b.set_body_type(type);
        return graph.add_node(Node::make(std::move(b)));
    }

    Handle collider(std::string_view name, Handle parent, dim2::ColliderShape shape = dim2::CuboidShape{}) {
        dim2::Collider c;
        c.base = BaseBuilder().with_name(name).build_base();
        c.set_shape(std::move(shape));
        const Handle h = graph.add_node(Node::make(std::move(c)));
        // An empty parent skips the linking, so the collider stays where add_node put it and
        // belongs to no body given here.
        if (parent.is_some()) graph.link_nodes(h, parent);
        return h;
    }

    // A body with a box of the given half extents.
    Handle boxed_body(std::string_view name, RigidBodyType type, glm::vec2 at, glm::vec2 half = glm::vec2(0.5f)) {
        // The default half extents of 0.5 make a box one unit wide and high, so on a floor at y =
        // 0 its centre rests at 0.5.
        const Handle b = body(name, type, at);
        collider(std::string(name) + " box", b, dim2::CuboidShape{half});
        return b;
    }

    Handle joint(std::string_view name, dim2::JointParams params, Handle b1, Handle b2, glm::vec2 at = glm::vec2(0.0f),
                 float degrees = 0.0f) {
        return dim2::JointBuilder(BaseBuilder().with_name(name).with_local_transform(
                                      TransformBuilder()
                                          .with_local_position(glm::vec3(at, 0.0f))
                                          .with_local_rotation(about_z(degrees))
                                          .build()))
            .with_params(std::move(params))
            .with_body1(b1)
            .with_body2(b2)
            .build(graph);
    }

    // The casts here are dereferenced unchecked, so the handle must name a live node of exactly
    // the wanted kind.
    dim2::RigidBody& rb(Handle h) { return *graph[h].cast<dim2::RigidBody>(); }
    dim2::Collider& col(Handle h) { return *graph[h].cast<dim2::Collider>(); }
    dim2::Joint& jt(Handle h) { return *graph[h].cast<dim2::Joint>(); }
    dim2::PhysicsWorld& world() { return graph.physics2d(); }
    // Needs a native body, so call it after an update has created one for the node.
    dim2::BodyState state(Handle h) { return *world().body_state(rb(h).native_handle()); }

    void updates(int n) {
        for (int i = 0; i < n; ++i) scene.update({});
    }
    // Sets z back to 0, which keeps the node in the 2D plane.
    void move_to(Handle h, glm::vec2 at) {
        graph[h].base_mut().local_transform_mut().set_position(glm::vec3(at, 0.0f));
    }
    void set_enabled(Handle h, bool on) { graph[h].base_mut().set_enabled(on); }
};

}  // namespace quarn::physics2d_test
