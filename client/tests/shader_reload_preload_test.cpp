// The shader hot reload over a folder of shader files of the test's own,
// and the match sound preloads over a folder tree of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "client/audio/sound_preload.hpp"
#include "client/tests/game_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/shader/shader.hpp"

namespace shader_reload_preload_test {

namespace fs = std::filesystem;

// Exercises shader reloading and sound preloading against real files in a temporary working
// folder. ShaderFolder copies the shader definitions from this folder, fills the game's shader
// cache from the copies, and lets a test edit, break or remove them before it calls
// reload_shaders. That call returns two counts, the cached shaders read again and the map
// materials rebuilt. Handles taken before a reload are read again afterwards, which shows that
// definitions change inside the existing resources. The sound test builds a small folder tree in
// the same manner and looks at which files get requested.
const fs::path kGeneratedShaders = fs::path(CLIENT_APP_PATH).parent_path() / "data" / "shaders";

// A temporary working folder with copies of the game's shader files, so the
// test can edit them.
struct ShaderFolder {
    // Declared before game because game's initializer calls it; swapping the two would use the
    // fixture before it is constructed.
    game_test_support::GameFixture fixture;
    client::Game game = fixture.build({});

    // The target paths are relative, so the copies land in the working folder the fixture has set
    // up and the source files stay untouched.
    ShaderFolder() {
        fs::create_directories("data/shaders");
        for (const auto& e : fs::directory_iterator(kGeneratedShaders))
            fs::copy_file(e.path(), "data/shaders" / e.path().filename());
        // Two more stems of the map's own.
        for (const char* stem : {"water_a", "water_b"}) fs::copy_file("data/shaders/puddle.ron", fmt::format("data/shaders/{}.ron", stem));
    }
    // Starts a new cache, dropping an earlier one, and loads each stem from its file at once. A
    // test that wants an edit to be seen by a reload therefore edits after this call.
    void cache(std::initializer_list<const char*> stems) {
        game.custom_shaders.emplace();
        for (const char* stem : stems)
            game.custom_shaders->shaders_by_stem.emplace(stem, client::custom_shaders::load_shader_resource(stem));
    }
    // Replaces the first occurrence only. The ASSERT returns from this helper alone: if the text
    // is not found the file stays as it was, and the calling test records a failure but runs on.
    static void replace_in(const fs::path& path, std::string_view from, std::string_view to) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        std::string s = text.str();
        const auto at = s.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        s.replace(at, from.size(), to);
        std::ofstream(path, std::ios::trunc) << s;
    }
};

// A game without a cache reports zero for both counts, and a cache without custom shaders still
// counts the two map-wide stems.
TEST(ShaderReload, CountsEveryCachedStemAndEveryLoadedMapMaterial) {
    {
        ShaderFolder f;  // before any map: no cache, no materials
        EXPECT_EQ(f.game.reload_shaders(), (std::pair<std::size_t, std::size_t>{0, 0}));
    }
    {
        ShaderFolder f;  // a map without custom-shader meshes
        f.cache({"map_default", "shadow_blocker"});
        EXPECT_EQ(f.game.reload_shaders().first, 2u);
    }
    ShaderFolder f;  // three custom stems, two map materials and a gap
    f.cache({"puddle", "water_a", "water_b", "map_default", "shadow_blocker"});
    const auto map_default = f.game.custom_shaders->shaders_by_stem.at("map_default");
    for (int i = 0; i < 2; ++i)
        f.game.map_default_materials.push_back(quarn::MaterialResource::new_embedded(quarn::MaterialAsset(map_default)));
    // An empty handle stands for a mesh slot without a material. The reload has to skip it, which
    // is why the second count is 2 although the list has three entries.
    f.game.map_default_materials.push_back({});
    EXPECT_EQ(f.game.reload_shaders(), (std::pair<std::size_t, std::size_t>{5, 2}));
}

TEST(ShaderReload, NewDefinitionsGoIntoTheSameResourcesAndMaterialsKeepTheirValues) {
    ShaderFolder f;
    f.cache({"puddle", "map_default", "shadow_blocker"});
    // These handles are taken before the reload and never fetched again, so a new name seen
    // through them means the resource itself was updated.
    const auto puddle = f.game.custom_shaders->shaders_by_stem.at("puddle");
    const auto map_default = f.game.custom_shaders->shaders_by_stem.at("map_default");
    // One RGBA8 pixel needs exactly four bytes.
    const auto texture = quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(
        *quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8, {1, 2, 3, 4}));
    // Gives the material a texture and some values that differ from an untouched one, so the
    // checks after the reload can tell carried-over state from defaults.
    quarn::MaterialAsset lit(map_default);
    (void)lit.bind_texture("diffuseTexture", texture);
    (void)lit.set_property("properties", "sunDirection", quarn::MaterialValue(glm::vec3(0, -1, 0)));
    (void)lit.set_property("properties", "roughnessFactor", quarn::MaterialValue(0.25f));
    (void)lit.set_property("properties", "unrelated", quarn::MaterialValue(9.0f));
    const auto material = quarn::MaterialResource::new_embedded(std::move(lit));
    f.game.map_default_materials.push_back(material);

    ShaderFolder::replace_in("data/shaders/puddle.ron", "name: \"Puddle\"", "name: \"PuddleEdited\"");
    // Copied by value, since the reload may replace the definition the name was read from.
    const std::string before = map_default.data()->definition().name;
    f.game.reload_shaders();

    EXPECT_EQ(puddle.data()->definition().name, "PuddleEdited");
    EXPECT_EQ(map_default.data()->definition().name, before);
    // Read through the handle made before the reload, so the map's existing references see the
    // rebuilt material as well.
    auto rebuilt = material.data();
    EXPECT_EQ(rebuilt->shader().resource_uuid(), map_default.resource_uuid());
    EXPECT_EQ(rebuilt->texture("diffuseTexture")->resource_uuid(), texture.resource_uuid());
    // A texture slot that was never bound stays empty after the rebuild.
    EXPECT_FALSE(rebuilt->texture("lightmapTexture").has_value());
    EXPECT_EQ(*rebuilt->property("properties", "sunDirection"), quarn::MaterialValue(glm::vec3(0, -1, 0)));
    EXPECT_EQ(*rebuilt->property("properties", "roughnessFactor"), quarn::MaterialValue(0.25f));
    // A name that is not carried over reads back as null, unlike the two properties above.
    EXPECT_EQ(rebuilt->property("properties", "unrelated"), nullptr);
}

// The host's process is also the match's server: a shader file saved broken
// while it runs leaves that shader as it was, one line says why, the other
// stems still reload, and the next good save takes effect.
TEST(ShaderReload, ABrokenOrMissingFileKeepsTheCurrentDefinition) {
    struct Case {
        const char* what;
        const char* stem;
        // The optional keeps two cases apart: an empty string writes an empty file, while no value
        // deletes it.
        std::optional<std::string> content;  // none: the file is removed
        std::string line;                    // after "SHADER_RELOAD: "
    };
    // Each expected line ends where the detail of the error begins. Bytes that are not valid UTF-8
    // fail while the file is being read, so that case reports an IO error and not a parse error.
    const Case cases[] = {
        {"unbalanced", "puddle", "(", "custom shader 'puddle' failed to parse RON at data/shaders/puddle.ron: "},
        {"empty", "puddle", "", "custom shader 'puddle' failed to parse RON at data/shaders/puddle.ron: "},
        {"not a shader", "puddle", "(name: 3)", "custom shader 'puddle' failed to parse RON at data/shaders/puddle.ron: "},
        {"not UTF-8", "puddle", "(name: \"\xff\")", "custom shader 'puddle' missing. Expected data/shaders/puddle.ron. IO error: "},
        {"removed", "puddle", std::nullopt, "custom shader 'puddle' missing. Expected data/shaders/puddle.ron. IO error: No such file"},
        {"map-wide shader", "map_default", "(", "custom shader 'map_default' failed to parse RON at data/shaders/map_default.ron: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderFolder f;
        f.cache({"puddle", "water_a", "map_default", "shadow_blocker"});
        const auto& stems = f.game.custom_shaders->shaders_by_stem;
        // A copy of the handle, used after the reload to look at the same resource the cache held
        // before it.
        const auto broken = stems.at(c.stem);
        const auto other = stems.at("water_a");
        const auto map_default = stems.at("map_default");
        // Name and fragment shader are both copied out, so the checks below cover the contents of
        // the definition and not just its label.
        const std::string kept_name = broken.data()->definition().name;
        const std::string kept_fragment = broken.data()->definition().passes.at(0).fragment_shader;
        const auto material = quarn::MaterialResource::new_embedded(quarn::MaterialAsset(map_default));
        f.game.map_default_materials.push_back(material);
        // water_a is a copy of the puddle file, so it still carries the name Puddle. This good
        // edit shows that a broken neighbour does not hold up the other stems.
        ShaderFolder::replace_in("data/shaders/water_a.ron", "name: \"Puddle\"", "name: \"WaterEdited\"");
        const fs::path path = fmt::format("data/shaders/{}.ron", c.stem);
        if (c.content)
            std::ofstream(path, std::ios::trunc | std::ios::binary) << *c.content;
        else
            fs::remove(path);

        quarn::ScopedFatalThrow throws;  // a stop fails the case
        quarn::log::Capture log;
        const auto [custom, rebuilt] = f.game.reload_shaders();
        // Four stems are cached and one cannot be read, which leaves 3. The material is rebuilt
        // even when map_default is the broken one, because that resource keeps its last good
        // definition.
        EXPECT_EQ(custom, 3u);
        EXPECT_EQ(rebuilt, 1u);
        // The first count allows only one line in total, and the next two pin down the cause and
        // the stem it names.
        EXPECT_EQ(log.count("SHADER_RELOAD: "), 1u);
        EXPECT_EQ(log.count("SHADER_RELOAD: " + c.line), 1u);
        EXPECT_EQ(log.count(fmt::format("; '{}' keeps its current definition", c.stem)), 1u);
        EXPECT_EQ(broken.data()->definition().name, kept_name);
        EXPECT_EQ(broken.data()->definition().passes.at(0).fragment_shader, kept_fragment);
        EXPECT_EQ(other.data()->definition().name, "WaterEdited");
        EXPECT_EQ(material.data()->shader().resource_uuid(), map_default.resource_uuid());

        // Mended: the next reload takes the file again.
        fs::copy_file(kGeneratedShaders / (c.stem + std::string(".ron")), path, fs::copy_options::overwrite_existing);
        // The restored file holds the original name again, so the edit makes the new load
        // distinguishable from the definition that was kept. For map_default the counts alone are
        // checked.
        if (std::string_view(c.stem) == "puddle")
            ShaderFolder::replace_in(path, "name: \"Puddle\"", "name: \"PuddleMended\"");
        // A second capture, so that the error line of the first reload is not counted against this
        // one.
        quarn::log::Capture again;
        EXPECT_EQ(f.game.reload_shaders(), (std::pair<std::size_t, std::size_t>{4, 1}));
        EXPECT_EQ(again.count("SHADER_RELOAD: "), 0u);
        if (std::string_view(c.stem) == "puddle") {
            EXPECT_EQ(broken.data()->definition().name, "PuddleMended");
        }
    }
}

// Before any map there is no cache: an unusable map-wide shader file rebuilds
// nothing and stops nothing.
TEST(ShaderReload, WithoutAMapAnUnusableMapWideShaderRebuildsNothing) {
    ShaderFolder f;
    // Even without a cache the reload reads the map-wide shader, so removing its file gives one
    // log line while both counts stay zero.
    fs::remove("data/shaders/map_default.ron");
    quarn::ScopedFatalThrow throws;
    quarn::log::Capture log;
    EXPECT_EQ(f.game.reload_shaders(), (std::pair<std::size_t, std::size_t>{0, 0}));
    EXPECT_EQ(log.count("SHADER_RELOAD: custom shader 'map_default' missing. Expected data/shaders/map_default.ron. "
                        "IO error: No such file or directory; 'map_default' keeps its current definition"),
              1u);
}

// A broken file met outside the reload gives a stand-in of the standard
// shader, never a stop.
TEST(ShaderReload, ALoadOutsideTheReloadGivesAStandIn) {
    ShaderFolder f;
    std::ofstream("data/shaders/puddle.ron", std::ios::trunc) << "(";
    // Turns a fatal stop into an exception, so a stop would fail this test instead of ending the
    // whole run.
    quarn::ScopedFatalThrow throws;
    quarn::log::Capture log;
    const auto loaded = client::custom_shaders::load_or_stand_in("puddle");
    EXPECT_EQ(loaded.from, client::custom_shaders::LoadedShader::From::StandIn);
    EXPECT_EQ(loaded.shader.data()->definition().name, "Standard");
    EXPECT_EQ(log.count("CUSTOM_SHADER: custom shader 'puddle' failed to parse RON at data/shaders/puddle.ron: "), 1u);
}

TEST(SoundPreload, OnlyExactOggExtensionsAnywhereBelowTheFolder) {
    game_test_support::InTempFolder folder;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    auto& hub = *executor.engine->resource_manager;
    // The extension must match in case and is taken from the last dot, so two.dots.ogg counts and
    // b.OGG does not. A name that is only .ogg has no extension in std::filesystem terms and is
    // left out.
    for (const char* file : {"a.ogg", "b.OGG", ".ogg", "notes.txt", "two.dots.ogg", "deep/er/c.ogg", "deep/d.ogg"}) {
        fs::create_directories(fs::path("data/sounds/bomb") / fs::path(file).parent_path());
        // The content is no real sound; the test looks only at which files are requested.
        std::ofstream(fs::path("data/sounds/bomb") / file) << "x";
    }
    std::vector<client::game_map_load::SoundBufferHandle> list;
    client::game_map_load::preload_oggs_in("data/sounds/bomb", hub, list);
    std::set<std::string> paths;
    // Collected into a set because directory iteration has no promised order.
    for (const auto& h : list) paths.insert(fs::path(h.untyped().kind().path()).filename().string());
    EXPECT_EQ(paths, (std::set<std::string>{"a.ogg", "two.dots.ogg", "c.ogg", "d.ogg"}));
    // A missing folder adds nothing and is no error, so the list keeps its four entries.
    client::game_map_load::preload_oggs_in("data/sounds/missing", hub, list);
    EXPECT_EQ(list.size(), 4u);

    // The match preload empties the list first and counts only what it found
    // (here only the bomb folder exists).
    quarn::log::Capture log;
    client::game_map_load::preload_match_sounds(hub, list);
    EXPECT_EQ(list.size(), 4u);
    // The log names all the folders searched, including those that do not exist here.
    EXPECT_TRUE(log.contains("[PRELOAD] requested 4 sound buffers at map load ([\"bomb\", \"feedback\", \"flyby\", "
                             "\"grenades\", \"impacts\", \"player\", \"radio\", \"weapons\"])"));
    // Waits up to 30 seconds for each request, so that loads still running can finish before the
    // executor and the temporary folder are destroyed.
    for (const auto& h : list) (void)h.untyped().wait_for(std::chrono::seconds(30));
}

}  // namespace shader_reload_preload_test
