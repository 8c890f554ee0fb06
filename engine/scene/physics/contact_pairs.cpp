// The contact query: the library's manifolds after the step, turned into
// pairs of collider nodes with the bodies' nodes and the points' impulses.
#include "engine/scene/physics/physics_backend.hpp"

namespace quarn {
namespace {

PoolHandle<Node> body_node(const PhysicsBackend& backend, const btCollisionObject* object) {
    const BodyRecord* b =
        backend.body(RigidBodyHandle{std::uint32_t(object->getUserIndex()), std::uint32_t(object->getUserIndex2())});
    return b ? b->desc.user_data.node() : PoolHandle<Node>{};
}

PoolHandle<Node> tagged(int part, int index) { return {std::uint32_t(part), std::uint32_t(index)}; }

}  // namespace

void PhysicsWorld::contact_pairs(ContactPairs& out) const {
    out.clear();
    if (!backend_->dispatcher_) return;
    btCollisionDispatcher& dispatcher = *backend_->dispatcher_;
    const int count = dispatcher.getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        if (points == 0) continue;
        const btManifoldPoint& first = m->getContactPoint(0);
        const PoolHandle<Node> c1 = tagged(first.m_partId0, first.m_index0);
        const PoolHandle<Node> c2 = tagged(first.m_partId1, first.m_index1);
        // The library keeps one manifold per pair of compound children, so
        // a pair's manifolds come one after another.
        if (out.pairs.empty() || out.pairs.back().collider1 != c1 || out.pairs.back().collider2 != c2)
            out.pairs.push_back(ContactPair{c1, c2, false, std::uint32_t(out.manifolds.size()), 0});
        ContactPair& pair = out.pairs.back();
        ContactManifold manifold{body_node(*backend_, m->getBody0()), body_node(*backend_, m->getBody1()),
                                 std::uint32_t(out.points.size()), std::uint32_t(points)};
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& point = m->getContactPoint(p);
            out.points.push_back(
                ContactPoint{to_glm(point.getPositionWorldOnB()), point.getDistance(), point.getAppliedImpulse()});
            if (point.getDistance() <= 0.0f || point.getAppliedImpulse() > 0.0f) pair.has_active_contact = true;
        }
        out.manifolds.push_back(manifold);
        ++pair.manifold_count;
    }
}

}  // namespace quarn
