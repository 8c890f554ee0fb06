/*
 * Loads the soldier model through a real resource hub whose file access is redirected into a
 * temporary folder, and checks the stop messages, the log lines and the soft shadow shader that
 * comes with each load. Content holds the folder and a hub built over FolderIo with its loaders
 * registered. A test writes the model bytes first and then loads, since the loader looks for the
 * file at a fixed relative path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/resource_loaders.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/resource/resource_io.hpp"
#include "foundation/sync/task_pool.hpp"
#include "game/character/assets.hpp"
#include "game/tests/map_fixture.hpp"
#include "tools/datagen/character/soldier.hpp"

namespace character_assets_test {

namespace fs = std::filesystem;
using game::character::CharacterAssets;

// The real file system seen from a folder of its own, so that the relative
// content path lands in the test's folder.
class FolderIo final : public quarn::ResourceIo {
public:
    explicit FolderIo(fs::path root) : root_(std::move(root)) {}
    using ResourceIo::load_file;
    // An override named load_file would hide the base class's other overloads of that name; the
    // using declaration above keeps them callable.
    std::expected<std::string, quarn::FileError> load_file(const fs::path& p, std::size_t max) override {
        return fs_.load_file(at(p), max);
    }
    std::expected<std::unique_ptr<std::istream>, quarn::FileError> open_file(const fs::path& p) override {
        return fs_.open_file(at(p));
    }
    std::expected<void, quarn::FileError> write_file(const fs::path& p, std::string_view bytes) override {
        return fs_.write_file(at(p), bytes);
    }
    bool exists(const fs::path& p) override { return fs_.exists(at(p)); }
    bool is_directory(const fs::path& p) override { return fs_.is_directory(at(p)); }
    std::vector<fs::path> walk_directory(const fs::path& p, std::size_t max) override {
        return fs_.walk_directory(at(p), max);
    }

private:
    // The relative path "data/characters/soldier.glb" becomes a path below root_, while an
    // absolute path passes through unchanged. Paths that walk_directory returns already begin with
    // root_, so with an absolute root they can be passed back in without gaining it twice.
    fs::path at(const fs::path& p) const { return p.is_absolute() ? p : root_ / p; }
    fs::path root_;
    quarn::FsResourceIo fs_;
};

struct Content {
    // Declared before the hub because members are destroyed in reverse order: the hub pointer is
    // released while the folder still exists.
    map_fixture::TempFolder folder{"character_assets"};
    std::shared_ptr<quarn::ResourceHub> hub;

    Content() {
        hub = std::make_shared<quarn::ResourceHub>(
            std::make_shared<FolderIo>(folder.path()), quarn::AsyncTaskPool::create(1, "assets-test").value(),
            quarn::ResourceRegistryLocation{folder.path() / "resources.registry", folder.path()});
        // The loaders must be registered before the first load, as the hub needs one to turn the
        // file into a model.
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    }
    void soldier(const std::vector<std::uint8_t>& bytes) {
        // An output stream does not create missing folders, so they are made first. The temporary
        // stream closes at the end of its statement, so the bytes are written out before a load
        // can follow.
        fs::create_directories(folder.path() / "data/characters");
        std::ofstream(folder.path() / "data/characters/soldier.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string stop_text() {
        // Turns a fatal stop into an exception for the length of this call. A load that succeeds
        // gives an empty text, which fails both kinds of check below.
        quarn::ScopedFatalThrow throws;
        try {
            CharacterAssets::load(*hub);
        } catch (const quarn::FatalError& e) {
            return e.what();
        }
        return {};
    }
};

TEST(CharacterAssets, MissingOrBrokenModelsStopWithTheirTexts) {
    Content missing;
    EXPECT_EQ(
        "FATAL: Character model not found at 'data/characters/soldier.glb'. Download from " +
            std::string(game::character::kSoldierDownloadAddress),
        missing.stop_text());

    Content empty;
    // A file of zero bytes exists but is no model, so the load gets past the missing-file message
    // and stops with the other one.
    empty.soldier({});
    const std::string text = empty.stop_text();
    const std::string prefix = "FATAL: Failed to load character model 'data/characters/soldier.glb': ";
    EXPECT_TRUE(text.starts_with(prefix)) << text;
    // The reason after the prefix comes from the loader; the test asks only that there is one, not
    // how it is worded.
    EXPECT_GT(text.size(), prefix.size()) << text;
}

TEST(CharacterAssets, EachLoadBuildsItsOwnSoftShadowShader) {
    Content c;
    c.soldier(datagen::build_soldier_glb());
    quarn::log::Capture logs;
    const CharacterAssets first = CharacterAssets::load(*c.hub);
    const CharacterAssets second = CharacterAssets::load(*c.hub);
    EXPECT_TRUE(first.model.is_ok());
    // The message is logged per load and not per file read, so two loads through one hub give two
    // lines.
    EXPECT_EQ(2u, logs.count("Loaded character model with embedded animations: data/characters/soldier.glb"));
    EXPECT_NE(first.soft_shadow_shader.resource_uuid(), second.soft_shadow_shader.resource_uuid());
    // The upper half of byte 6 of a UUID holds its version, and 4 marks a random one. A fixed id
    // would make the two shaders above equal.
    EXPECT_EQ(0x40, first.soft_shadow_shader.resource_uuid().bytes[6] & 0xF0);

    const quarn::ShaderDefinition& d = first.soft_shadow_shader.data()->definition();
    EXPECT_EQ("SoftShadow", d.name);
    ASSERT_EQ(2u, d.resources.size());
    EXPECT_EQ("properties", d.resources[0].name.view());
    EXPECT_EQ(0u, d.resources[0].binding);
    ASSERT_NE(nullptr, d.resources[0].property_group());
    ASSERT_EQ(1u, d.resources[0].property_group()->properties.size());
    EXPECT_EQ(quarn::MaterialValue(0.7f), d.resources[0].property_group()->properties[0].kind.value);
    EXPECT_EQ("quarn_instanceData", d.resources[1].name.view());
    EXPECT_EQ(1u, d.resources[1].binding);
    ASSERT_EQ(1u, d.passes.size());
    EXPECT_EQ("Forward", d.passes[0].name.view());

    // The whole state is compared, so fields not set here must keep their defaults. No culling
    // draws both faces, the depth test lets nearer geometry hide the shadow, and with depth writes
    // off the shadow does not hide what is drawn after it.
    quarn::DrawState want;
    want.cull_face = std::nullopt;
    want.depth_write = false;
    want.depth_test = quarn::CompareFunc::LessOrEqual;
    // Ordinary alpha blending: at a source alpha of 0.7 the result is 0.7 of the shadow colour
    // plus 0.3 of what was there.
    want.blend = quarn::BlendParameters{
        {quarn::BlendFactor::SrcAlpha, quarn::BlendFactor::OneMinusSrcAlpha, quarn::BlendFactor::SrcAlpha,
         quarn::BlendFactor::OneMinusSrcAlpha},
        {}};
    EXPECT_EQ(want, d.passes[0].draw_parameters);
}

}  // namespace character_assets_test
