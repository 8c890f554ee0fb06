/*
 * Gives audio tests walls, tones and updates on a live scene graph. A test adds boxes, ticks so
 * that the graph takes them in, starts sounds and reads them back as nodes. The list of sounds is
 * gathered anew from the node pool on each call, so its pointers hold only while those nodes
 * exist.
 */
#pragma once
// A real scene for the audio tests: static boxes in its physics world, a
// listener placed directly, loaded tone buffers and counts of sound nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/decoder/data_source.hpp"

namespace audio_test {

// A mono sine with peak 0.5. The step of 0.07 radians per frame is about 491 Hz at the default
// rate, where 4410 frames last 0.1 s.
inline quarn_sound::SoundBufferResource tone(std::size_t frames = 4410, std::size_t rate = 44'100) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.5f * float(std::sin(0.07 * double(i)));
    auto b = quarn_sound::GenericBuffer::create(quarn_sound::DataSource::raw(rate, 1, std::move(samples)));
    EXPECT_TRUE(b.has_value());
    return quarn_sound::SoundBufferResource::new_embedded(quarn_sound::SoundBuffer(std::move(*b)));
}

struct AudioScene {
    quarn::Scene scene = quarn::Scene::create();

    // A static box between two corners; gives the collider node.
    quarn::PoolHandle<quarn::Node> add_box(glm::vec3 min, glm::vec3 max) {
        // The shape takes half extents: corners at x = 4.9 and 5.0 give centre 4.95 and half width
        // 0.05. The position sits on the body, and the collider linked under it adds no offset.
        const glm::vec3 centre = (min + max) * 0.5f;
        const auto body =
            quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(
                                        quarn::TransformBuilder().with_local_position(centre).build()))
                .with_body_type(quarn::RigidBodyType::Static)
                .build(scene.graph);
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                  .with_shape(quarn::CuboidShape{(max - min) * 0.5f})
                                  .build(scene.graph);
        scene.graph.link_nodes(collider, body);
        return collider;
    }
    void tick() { scene.graph.update({1.0f, 1.0f}, 1.0f / 60.0f, quarn::GraphUpdateSwitches{}); }
    void set_listener(glm::vec3 at) { scene.graph.sound_context().state()->listener.position = at; }

    std::vector<quarn::sound::Sound*> sounds() {
        std::vector<quarn::sound::Sound*> out;
        for (std::uint32_t i = 0; i < scene.graph.pool().record_count(); ++i) {
            const auto h = scene.graph.pool().handle_from_index(i);
            // Freed slots stay within the record count and must be skipped.
            if (h.is_none()) continue;
            if (auto* s = scene.graph[h].cast<quarn::sound::Sound>()) out.push_back(s);
        }
        return out;
    }
};

}  // namespace audio_test
