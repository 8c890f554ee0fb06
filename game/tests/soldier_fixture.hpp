// The generated soldier, loaded once per process through a headless hub
// and instantiated into a fresh scene per test, with its transforms
// computed. Rigs are filled by hand with what the tested operation reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/mesh/surface_data.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/hitbox.hpp"
#include "game/tests/map_fixture.hpp"
#include "tools/datagen/character/soldier.hpp"

namespace soldier_fixture {

// Writes the soldier into a folder and loads it; kept for the process.
inline const quarn::ModelResource& soldier_model() {
    static const quarn::ModelResource model = [] {
        static map_fixture::TempFolder folder("soldier_fixture");
        std::filesystem::create_directories(folder.path() / "data/characters");
        const auto bytes = datagen::build_soldier_glb();
        std::ofstream(folder.path() / "data/characters/soldier.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        static std::shared_ptr<quarn::ResourceHub> hub = map_fixture::headless_hub(folder.path());
        quarn::ModelResource m =
            hub->request<quarn::Model>((folder.path() / "data/characters/soldier.glb").string());
        m.wait();
        return m;
    }();
    return model;
}

// A box mesh of the given size centred at `position` under `parent`, with
// its own material (none when `material` is false).
inline game::character::NodeHandle add_box(quarn::Graph& graph, game::character::NodeHandle parent,
                                           glm::vec3 position, glm::vec3 size, const std::string& name = "Box",
                                           std::optional<quarn::MaterialAsset> material = std::nullopt) {
    quarn::SurfaceResource data =
        quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), size)));
    quarn::MaterialResource mat;
    if (material) mat = quarn::MaterialResource::new_embedded(std::move(*material));
    const game::character::NodeHandle h =
        quarn::MeshBuilder(quarn::BaseBuilder().with_name(name))
            .with_surfaces({quarn::Surface(std::move(data), std::move(mat))})
            .build(graph);
    graph[h].base_mut().local_transform_mut().set_position(position);
    graph.link_nodes(h, parent);
    return h;
}

inline void refresh(quarn::Graph& graph) {
    graph.update_global_transform_recursively(graph.root());
    graph.update_enabled_flag_recursively(graph.root());
    graph.update_visibility_recursively(graph.root());
}

struct Soldier {
    quarn::Scene scene = quarn::Scene::create();
    game::character::CharacterInstance rig;

    explicit Soldier(glm::vec3 position = glm::vec3(0.0f), bool with_hit_bones = true) {
        rig.root = quarn::instantiate_or_stop(soldier_model(), scene);
        graph()[rig.root].base_mut().local_transform_mut().set_position(position);
        refresh(graph());
        if (with_hit_bones) rig.hit_primitives = game::character::hitbox::build_hit_primitives(graph(), rig.root);
    }
    quarn::Graph& graph() { return scene.graph; }
    game::character::NodeHandle bone(std::string_view name) {
        return game::character::CharacterInstance::find_bone(graph(), rig.root, name).value_or(game::character::NodeHandle{});
    }
};

}  // namespace soldier_fixture
