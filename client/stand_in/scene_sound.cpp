// The least of the client's sound set-up the per-frame audio needs: the
// limiter on the root and the three buses under it.
#include "client/core/game_struct.hpp"
#include "engine/scene/scene.hpp"
#include "sound/effects/effect.hpp"

namespace client::game_struct {

// Each step first checks whether its part is there, so calling this again on the same bus graph
// adds no second limiter or bus.
void Game::setup_scene_sound(quarn::Scene& scene, quarn::SceneContainer&) {
    auto state = scene.graph.sound_context().state();
    auto& graph = state->bus_graph;
    // The limiter is added only to a root without effects; a root that already has some is left
    // alone.
    if (auto* root = graph.bus(graph.root); root && root->effects.empty())
        root->effects.emplace_back(quarn_sound::LimiterEffect{});
    if (graph.find_bus("Gameplay").is_none()) {
        quarn_sound::AudioBus gameplay("Gameplay", 1.0f);
        gameplay.effects.emplace_back(quarn_sound::LowPassFilterEffect(22000.0f, 1.0f, 0.7071f));
        // The bus gets its effects before it is moved into the graph, since the local object is
        // spent afterwards.
        graph.add_bus(std::move(gameplay), graph.root);
    }
    if (graph.find_bus("Reverb").is_none()) {
        quarn_sound::AudioBus reverb("Reverb", 4.5f);
        // The reverb comes first in the effect list, then the high-pass and low-pass filters.
        reverb.effects.emplace_back(quarn_sound::StereoReverb{});
        reverb.effects.emplace_back(quarn_sound::HighPassFilterEffect(100.0f, 1.0f, 0.7071f));
        reverb.effects.emplace_back(quarn_sound::LowPassFilterEffect(6000.0f, 1.0f, 0.7071f));
        graph.add_bus(std::move(reverb), graph.root);
    }
    if (graph.find_bus("Ambient").is_none()) graph.add_bus(quarn_sound::AudioBus("Ambient", 1.0f), graph.root);
}

}  // namespace client::game_struct
