// Rigs for the character tests: the generated soldier spawned the way the
// game spawns it, and small hand-made models written as binary glTF (a
// named skeleton, one box mesh, clips of chosen lengths) for the cases the
// soldier cannot show.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/resource/model.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"
#include "game/character/assets.hpp"
#include "game/character/character_instance.hpp"
#include "game/character/weapon_models.hpp"
#include "game/tests/map_fixture.hpp"
#include "game/tests/soldier_fixture.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"

namespace rig_fixture {

namespace fs = std::filesystem;

inline game::character::CharacterAssets soldier_assets() {
    game::character::CharacterAssets assets;
    assets.model = soldier_fixture::soldier_model();
    return assets;
}

inline game::character::CharacterInstance spawn_soldier(quarn::Scene& scene, glm::vec3 position = glm::vec3(0.0f),
                                                        bool red = true) {
    return game::character::CharacterInstance::spawn(scene, soldier_assets(), game::WorldPos(position), red);
}

// A model of named pivots, one unskinned box mesh under the first bone and
// clips that each turn the first bone over their length.
class SmallRig {
public:
    struct Bone {
        std::string name;
        std::optional<std::size_t> parent;
        glm::vec3 translation{0.0f};
    };

    SmallRig& bone(std::string name, std::optional<std::size_t> parent = std::nullopt,
                   glm::vec3 translation = glm::vec3(0.0f, 0.1f, 0.0f)) {
        bones_.push_back({std::move(name), parent, translation});
        return *this;
    }
    SmallRig& clip(std::string name, float seconds) {
        clips_.emplace_back(std::move(name), seconds);
        return *this;
    }
    SmallRig& rename(const std::string& from, std::string to) {
        for (Bone& b : bones_)
            if (b.name == from) b.name = std::move(to);
        return *this;
    }
    // Bones named after the soldier's, every one of them but those listed.
    SmallRig& soldier_bones_except(const std::vector<std::string>& missing) {
        const std::pair<const char*, int> table[] = {
            {"DEF-hips", -1},        {"DEF-spine", 0},       {"DEF-spine.001", 1},   {"DEF-spine.002", 2},
            {"DEF-spine.003", 3},    {"DEF-neck", 4},        {"DEF-head", 5},        {"DEF-upper_arm.L", 4},
            {"DEF-forearm.L", 7},    {"DEF-hand.L", 8},      {"DEF-upper_arm.R", 4}, {"DEF-forearm.R", 10},
            {"DEF-hand.R", 11},      {"DEF-thigh.L", 0},     {"DEF-shin.L", 13},     {"DEF-foot.L", 14},
            {"DEF-thigh.R", 0},      {"DEF-shin.R", 16},     {"DEF-foot.R", 17},
        };
        std::vector<std::optional<std::size_t>> index_of;
        for (const auto& [name, parent] : table) {
            const bool skip = std::find(missing.begin(), missing.end(), name) != missing.end();
            const std::optional<std::size_t> p = parent < 0 ? std::nullopt : index_of[parent];
            if (skip) {
                // Children of a missing bone hang from its parent.
                index_of.push_back(p);
                continue;
            }
            bone(name, p);
            index_of.push_back(bones_.size() - 1);
        }
        return *this;
    }

    // Written into its own folder and loaded through a headless hub.
    quarn::ModelResource load() const {
        datagen::GltfDocument doc;
        datagen::MaterialDesc material;
        material.name = "Plain";
        const int mat = doc.add_material(material);
        const datagen::MeshData box = datagen::box_between(glm::vec3(-0.1f), glm::vec3(0.1f));
        const int mesh = doc.add_mesh("Box", {{&box, mat}});
        const int root = doc.add_node(datagen::NodeDesc("SmallRig"));
        doc.add_scene_root(root);
        std::vector<int> nodes;
        for (const Bone& b : bones_) {
            datagen::NodeDesc n(b.name);
            n.translation = b.translation;
            nodes.push_back(doc.add_node(n));
            doc.add_child(b.parent ? nodes[*b.parent] : root, nodes.back());
        }
        datagen::NodeDesc body("Body");
        body.mesh = mesh;
        doc.add_child(nodes.empty() ? root : nodes[0], doc.add_node(body));
        for (const auto& [name, seconds] : clips_) {
            datagen::AnimationDesc anim;
            anim.name = name;
            anim.times = {0.0f, seconds};
            datagen::AnimationChannelDesc turn;
            turn.node = nodes.at(0);
            turn.rotations = {glm::quat(1, 0, 0, 0), glm::angleAxis(0.3f, glm::vec3(0, 1, 0))};
            anim.channels.push_back(turn);
            doc.add_animation(anim);
        }
        const auto bytes = doc.to_glb();
        const fs::path file = folder_.path() / "small_rig.glb";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        quarn::ModelResource model = hub_->request<quarn::Model>(file.string());
        model.wait();
        return model;
    }

    game::character::CharacterAssets assets() const {
        game::character::CharacterAssets a;
        a.model = load();
        return a;
    }

private:
    std::vector<Bone> bones_;
    std::vector<std::pair<std::string, float>> clips_;
    map_fixture::TempFolder folder_{"small_rig"};
    std::shared_ptr<quarn::ResourceHub> hub_ = map_fixture::headless_hub(folder_.path());
};

// The file system of the working folder (where the generated weapons are),
// with the knife's model file as a test needs it: claimed (a built-in model
// stands in for it under that path), missing, or present but unreadable.
class KnifeIo final : public quarn::ResourceIo {
public:
    enum class Knife { Claimed, Missing, Broken };
    explicit KnifeIo(Knife knife = Knife::Claimed) : knife_(knife) {}

    using ResourceIo::load_file;
    std::expected<std::string, quarn::FileError> load_file(const fs::path& p, std::size_t max) override {
        if (p == knife_path() && knife_ == Knife::Missing)
            return std::unexpected(quarn::FileError{std::make_error_code(std::errc::no_such_file_or_directory),
                                                    p.string() + ": not found"});
        if (p == knife_path() && knife_ == Knife::Broken) return std::string("not a model");
        return fs_.load_file(p, max);
    }
    std::expected<std::unique_ptr<std::istream>, quarn::FileError> open_file(const fs::path& p) override {
        if (p == knife_path() && knife_ != Knife::Claimed)
            return std::unexpected(quarn::FileError{std::make_error_code(std::errc::no_such_file_or_directory),
                                                    p.string() + ": not opened"});
        return fs_.open_file(p);
    }
    std::expected<void, quarn::FileError> write_file(const fs::path& p, std::string_view bytes) override {
        return fs_.write_file(p, bytes);
    }
    bool exists(const fs::path& p) override {
        if (p == knife_path()) return knife_ != Knife::Missing;
        return fs_.exists(p);
    }
    bool is_directory(const fs::path& p) override { return fs_.is_directory(p); }
    std::vector<fs::path> walk_directory(const fs::path& p, std::size_t max) override {
        return fs_.walk_directory(p, max);
    }
    static fs::path knife_path() {
        return fs::path(std::string(game::character::third_person_model(game::weapon::WeaponType::Knife)->path));
    }

private:
    Knife knife_;
    quarn::FsResourceIo fs_;
};

// A hub over the working folder whose knife is a model of one blade and a
// "Tip_MUZZLE" node.
struct WeaponHub {
    map_fixture::TempFolder registry{"weapon_hub"};
    std::shared_ptr<quarn::ResourceHub> hub;
    quarn::ModelResource knife;

    WeaponHub() {
        hub = std::make_shared<quarn::ResourceHub>(
            std::make_shared<KnifeIo>(), quarn::AsyncTaskPool::create(1, "weapon-hub").value(),
            quarn::ResourceRegistryLocation{registry.path() / "resources.registry", registry.path()});
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        SmallRig blade;
        blade.bone("Blade").bone("Tip_MUZZLE", 0);
        knife = blade.load();
        hub->add_built_in(quarn::BuiltInResource{KnifeIo::knife_path().string(), std::nullopt, knife.untyped()});
    }
};

}  // namespace rig_fixture
