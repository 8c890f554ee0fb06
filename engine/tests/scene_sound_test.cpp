/*
 * Fills a scene's sound state with values that differ from the defaults and checks what is left of
 * them in a second scene. Saving and loading, in binary and in text form, keeps the buses,
 * effects, listener and distance model but drops the sources. Cloning the graph keeps the sources
 * too, as separate objects. In both tests the state is filled inside a block, so the state object
 * is gone before the scene is written or cloned.
 */
#include <gtest/gtest.h>

#include "engine/tests/scene_format_test_support.hpp"
#include "sound/context.hpp"

namespace quarn {
namespace scene_sound_test {

using scene_format_test::Form;

TEST(SceneSound, SavedSceneKeepsItsWholeSoundStateButTheSources) {
    Scene scene = Scene::create();
    {
        auto state = scene.graph.sound_context().state();
        auto& graph = state->bus_graph;
        graph.bus(graph.root)->effects.push_back(quarn_sound::LimiterEffect{});
        // Gain 0.5 has an exact binary value, so the loaded gain can be compared with plain
        // equality in both forms.
        const auto reverb = graph.add_bus(quarn_sound::AudioBus("Reverb", 0.5f), graph.root);
        graph.bus(reverb)->effects.push_back(quarn_sound::StereoReverb{});
        state->listener.position = {1.0f, 2.0f, 3.0f};
        state->distance_model = quarn_sound::DistanceModel::LinearDistance;
        // With one live source here, the count of 0 after loading shows that sources were left
        // out, not that there were none.
        state->sources.spawn(quarn_sound::SoundSource{});
    }
    for (Form form : {Form::Binary, Form::Text}) {
        SCOPED_TRACE(form == Form::Binary ? "binary" : "text");
        FieldVisitor r = scene_format_test::written(scene, form);
        auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
        ASSERT_TRUE(read) << read.error().message();
        auto state = read->graph.sound_context().state();
        const auto& graph = state->bus_graph;
        const auto reverb = graph.find_bus("Reverb");
        ASSERT_NE(reverb, quarn_sound::AudioBusGraph::Handle::none());
        EXPECT_EQ(graph.buses[reverb].gain, 0.5f);
        ASSERT_EQ(graph.buses[reverb].effects.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<quarn_sound::StereoReverb>(graph.buses[reverb].effects[0].kind));
        EXPECT_TRUE(std::holds_alternative<quarn_sound::LimiterEffect>(graph.buses[graph.root].effects[0].kind));
        EXPECT_EQ(state->listener.position, glm::vec3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(state->distance_model, quarn_sound::DistanceModel::LinearDistance);
        // Sound nodes make their sources again.
        EXPECT_EQ(state->sources.alive_count(), 0u);
        EXPECT_TRUE(state->serialization_options.skip_sources);
    }
}

TEST(SceneSound, CopiedSceneSoundSharesNothingButBuffers) {
    Scene scene = Scene::create();
    {
        auto state = scene.graph.sound_context().state();
        state->bus_graph.add_bus(quarn_sound::AudioBus("Reverb"), state->bus_graph.root);
        state->sources.spawn(quarn_sound::SoundSource{});
    }
    Graph copy = scene.graph.clone();
    {
        auto state = copy.sound_context().state();
        // The copy's bus and source are both silenced; the original must still read 1.0 for each.
        state->bus_graph.buses[state->bus_graph.find_bus("Reverb")].gain = 0.0f;
        (*state->sources.begin()).gain = 0.0f;
        // The flag is set although the copy has its source, so it does not hold back sources when
        // a graph is cloned.
        EXPECT_TRUE(state->serialization_options.skip_sources);
    }
    auto state = scene.graph.sound_context().state();
    EXPECT_EQ(state->bus_graph.buses[state->bus_graph.find_bus("Reverb")].gain, 1.0f);
    EXPECT_EQ((*state->sources.begin()).gain, 1.0f);
}

}  // namespace scene_sound_test
}  // namespace quarn
