/*
 * Sets up the scene's audio in two stages: the HRIR sphere is read from disk, then a renderer over
 * it and the mixing buses are put into the sound context. Game::setup_scene_sound joins the two. A
 * sphere that fails to load ends the program, so the install step receives only a loaded one.
 */
#include "client/core/scene_sound.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "client/core/game_struct.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/bus.hpp"
#include "sound/context.hpp"
#include "sound/effects/effect.hpp"
#include "sound/hrir_resource.hpp"

namespace client::game_plugin_init {

namespace {
constexpr std::string_view LOG_SCENE_SOUND = "client::game_plugin_init";
}

quarn_sound::hrtf::HrirSphere load_hrir_sphere(std::string_view path) {
    std::ifstream file{std::string(path), std::ios::binary};
    // A file that did not open is turned into the same error type as a failed parse, so one check
    // below covers both.
    std::expected<quarn_sound::hrtf::HrirSphere, quarn_sound::hrtf::HrtfError> sphere =
        file ? quarn_sound::hrtf::read_sphere(file, quarn_sound::kEngineSampleRate)
             : std::unexpected(quarn_sound::hrtf::HrtfError{quarn_sound::hrtf::HrtfError::IoError{std::strerror(errno)}});
    if (!sphere) quarn::stop(fmt::format("failed to load HRIR data from {}: {}", path, sphere.error().debug_text()));
    quarn::log::info(LOG_SCENE_SOUND, "Loaded HRTF dataset: {}", path);
    return std::move(*sphere);
}

void build_scene_buses(quarn_sound::AudioBusGraph& graph) {
    graph.bus(graph.root)->effects.emplace_back(quarn_sound::LimiterEffect{});

    quarn_sound::AudioBus gameplay("Gameplay", 1.0f);
    gameplay.effects.emplace_back(quarn_sound::LowPassFilterEffect(22000.0f, 1.0f, 0.5f));
    // The bus is moved into the graph, so its effects have to be added before this call.
    graph.add_bus(std::move(gameplay), graph.root);

    quarn_sound::AudioBus reverb("Reverb", 4.5f);
    // Holds index 0 of this bus, with the two filters at 1 and 2; an effect put ahead of it would
    // shift what the per-frame audio finds first.
    reverb.effects.emplace_back(quarn_sound::StereoReverb{});
    reverb.effects.emplace_back(quarn_sound::HighPassFilterEffect(100.0f, 1.0f, 0.5f));
    reverb.effects.emplace_back(quarn_sound::LowPassFilterEffect(6000.0f, 1.0f, 0.5f));
    graph.add_bus(std::move(reverb), graph.root);

    graph.add_bus(quarn_sound::AudioBus("Ambient", 1.0f), graph.root);
}

void install_scene_sound(const quarn_sound::SoundContext& context, quarn_sound::hrtf::HrirSphere sphere) {
    // Held until the function returns, so the renderer and the buses are replaced under a single
    // lock.
    auto state = context.state();
    state->renderer = quarn_sound::HrtfRenderer(
        quarn_sound::HrirResource::new_embedded(quarn_sound::HrirSphereResourceData(std::move(sphere))));
    build_scene_buses(state->bus_graph);
    quarn::log::info(LOG_SCENE_SOUND, "HRTF audio enabled with dynamic reverb, per-source occlusion, tinnitus duck");
}

}  // namespace client::game_plugin_init

namespace client::game_struct {

void Game::setup_scene_sound(quarn::Scene& scene, quarn::SceneContainer&) {
    // The sphere is loaded while the arguments are evaluated, before install_scene_sound takes the
    // lock, so disk reading does not hold up other users of the sound state.
    game_plugin_init::install_scene_sound(scene.graph.sound_context(),
                                          game_plugin_init::load_hrir_sphere(game_plugin_init::HRIR_SPHERE_PATH));
}

}  // namespace client::game_struct
