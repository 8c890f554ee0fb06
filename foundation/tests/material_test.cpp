/*
 * Checks how a MaterialAsset keeps named bindings, each a texture slot or a property group, and
 * how new values are measured against the shader the material was made with. The first tests work
 * in memory on one embedded shader text; set_property and bind_texture may refuse there, and a
 * refusal has to leave the material as it was. The later tests send a material out through visit
 * and read it back, which needs a LoaderHub with its constructors or loader registered first.
 */
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <string>
#include <vector>

#include "foundation/material/material.hpp"
#include "foundation/material/material_loader.hpp"
#include "foundation/tests/material_test_support.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {
namespace material_test {

// Binding numbers repeat between textures and groups: 0 and 1 each occur once for a texture and
// once for a group. The tests depend on the kinds and default values given here, so a change to
// them shows up in several expected results.
constexpr std::string_view kShader = R"((
    name: "Surface",
    resources: [
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
        (name: "lightmapTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 1),
        (name: "properties", kind: PropertyGroup([
            (name: "diffuseColor", kind: Color(r: 255, g: 255, b: 255, a: 255)),
            (name: "metallicFactor", kind: Float(value: 1.0)),
            (name: "weights", kind: FloatArray(max_len: 4, value: [0.5])),
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    ],
    passes: [],
))";

// Parses the text again on each call, so two calls give two separate shader resources.
ShaderResource surface_shader() {
    return ShaderResource::new_embedded(ShaderAsset::from_str(kShader).value());
}

ResourceHandle<TextureAsset> one_texel(std::uint8_t v) {
    return ResourceHandle<TextureAsset>::new_embedded(
        TextureAsset::from_bytes(TextureKind::rectangle(1, 1), TexturePixelKind::R8, {v}).value());
}

TEST(Material, PropertiesAreCheckedAgainstTheShader) {
    MaterialAsset m(surface_shader());
    m.bind("lightmapTexture", MaterialTextureBinding{});
    struct Case {
        const char* what;
        const char* group;
        const char* name;
        MaterialValue value;
        std::optional<MaterialError::Kind> error;
    };
    // The rows share one material, so accepted values pile up in row order. Kinds must match
    // exactly: a float array with one element does not pass for a float. Array length is not
    // checked at this point, as weights takes ten values although the shader says max_len 4.
    const Case cases[] = {
        {"declared, same kind", "properties", "diffuseColor", Color{10, 20, 30, 40}, std::nullopt},
        {"declared, other kind", "properties", "metallicFactor", glm::vec3(1.0f), MaterialError::Kind::TypeMismatch},
        {"array of any length", "properties", "weights", std::vector<float>(10, 1.0f), std::nullopt},
        {"array for a scalar", "properties", "metallicFactor", std::vector<float>{1.0f},
         MaterialError::Kind::TypeMismatch},
        {"not declared by the shader", "properties", "normalScale", 0.5f, std::nullopt},
        {"group the shader does not have", "extra", "x", std::int32_t(3), std::nullopt},
        {"shader texture used as a group", "diffuseTexture", "x", 1.0f, MaterialError::Kind::NotAPropertyGroup},
        {"material texture used as a group", "unknownTexture", "x", 1.0f, MaterialError::Kind::NotAPropertyGroup},
    };
    // The shader does not declare unknownTexture, so its refusal can come only from this binding.
    // With diffuseTexture it is the reverse: declared by the shader, but not bound in this
    // material.
    m.bind("unknownTexture", MaterialTextureBinding{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MaterialValue* before = m.property(c.group, c.name);
        // The value is copied because the pointer leads into the material that set_property is
        // about to change.
        const std::optional<MaterialValue> old = before ? std::optional(*before) : std::nullopt;
        auto r = m.set_property(c.group, c.name, c.value);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, *c.error);
            // A refused set must leave no trace: where nothing was stored under the name before,
            // the lookup must still find nothing.
            const MaterialValue* after = m.property(c.group, c.name);
            EXPECT_EQ(after ? std::optional(*after) : std::nullopt, old);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            ASSERT_TRUE(m.property(c.group, c.name));
            EXPECT_EQ(*m.property(c.group, c.name), c.value);
        }
    }
    // Setting again replaces in place; first-set order stays.
    ASSERT_TRUE(m.set_property("properties", "diffuseColor", Color::BLACK));
    const auto& props = m.property_group("properties")->properties;
    // Three entries: diffuseColor, weights and normalScale. The two refused metallicFactor rows
    // added none, and setting diffuseColor a second time did not append.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].name, "diffuseColor");
    EXPECT_EQ(props[0].value, MaterialValue(Color::BLACK));

    // Without a loaded shader there is nothing to check against.
    MaterialAsset loose(ShaderResource(UntypedResourceHandle::new_load_error(
        Uuid::new_v4(), ResourceKind::external("missing.shader"), LoadError::message("gone"))));
    EXPECT_TRUE(loose.set_property("properties", "metallicFactor", glm::vec3(1.0f)));
    EXPECT_TRUE(MaterialAsset().set_property("properties", "metallicFactor", true));
}

TEST(Material, TexturesBindByNameAndMayBeNone) {
    MaterialAsset m(surface_shader());
    const auto tex = one_texel(7);
    ASSERT_TRUE(m.bind_texture("diffuseTexture", tex));
    ASSERT_TRUE(m.bind_texture("lightmapTexture", std::nullopt));
    EXPECT_EQ(m.texture("diffuseTexture"), tex);
    // A slot bound to none is still a binding: texture gives nullopt, but texture_binding finds
    // it, unlike a name that was never bound.
    EXPECT_EQ(m.texture("lightmapTexture"), std::nullopt);
    EXPECT_TRUE(m.texture_binding("lightmapTexture"));
    EXPECT_FALSE(m.texture_binding("missing"));

    // The shader declares properties as a group, so a texture is refused there, and no half-made
    // binding may stay behind.
    auto refused = m.bind_texture("properties", tex);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, MaterialError::Kind::NotATexture);
    EXPECT_FALSE(m.binding("properties"));

    // A texture name the shader does not declare is kept (it is not drawn).
    EXPECT_TRUE(m.bind_texture("detailTexture", tex));
    // Binding none drops the texture but keeps the slot, while unbind removes the slot itself.
    // That leaves two bindings at the end, lightmapTexture and detailTexture.
    ASSERT_TRUE(m.bind_texture("diffuseTexture", std::nullopt));
    EXPECT_EQ(m.texture("diffuseTexture"), std::nullopt);
    m.unbind("diffuseTexture");
    EXPECT_FALSE(m.binding("diffuseTexture"));
    EXPECT_EQ(m.bindings().size(), 2u);
}

TEST(Material, ShaderDefaultsLeaveOutTheRenderersGroups) {
    const MaterialAsset m = MaterialAsset::from_shader_defaults(surface_shader());
    // Of the shader's four resources, the two textures and properties get a binding;
    // quarn_instanceData does not.
    ASSERT_EQ(m.bindings().size(), 3u);
    EXPECT_TRUE(m.texture_binding("diffuseTexture"));
    EXPECT_EQ(m.texture("lightmapTexture"), std::nullopt);
    EXPECT_EQ(*m.property("properties", "metallicFactor"), MaterialValue(1.0f));
    // The array default keeps the one element given and is not padded to max_len.
    EXPECT_EQ(*m.property("properties", "weights"), MaterialValue(std::vector<float>{0.5f}));
    EXPECT_FALSE(m.binding("quarn_instanceData"));
    EXPECT_TRUE(MaterialAsset::from_shader_defaults(ShaderResource()).bindings().empty());
}

TEST(Material, CopiesAreIndependent) {
    const auto tex = one_texel(1);
    MaterialAsset original(surface_shader());
    ASSERT_TRUE(original.set_property("properties", "metallicFactor", 0.25f));
    ASSERT_TRUE(original.bind_texture("diffuseTexture", tex));
    const MaterialResource source = MaterialResource::new_embedded(original);

    const MaterialResource copy = deep_copy_material(source);
    ASSERT_NE(copy, source);
    EXPECT_NE(copy.resource_uuid(), source.resource_uuid());
    EXPECT_TRUE(copy.kind().is_embedded());
    {
        auto c = copy.data();
        ASSERT_TRUE(c);
        // Two kinds of change are tried on the copy: replacing what the source has, metallicFactor
        // and diffuseTexture, and adding what it lacks, diffuseColor. The source must show none of
        // them afterwards.
        ASSERT_TRUE(c->set_property("properties", "metallicFactor", 0.75f));
        ASSERT_TRUE(c->bind_texture("diffuseTexture", one_texel(2)));
        ASSERT_TRUE(c->set_property("properties", "diffuseColor", Color::BLACK));
        // Shared resources stay shared.
        EXPECT_EQ(c->shader(), original.shader());
    }
    auto s = source.data();
    EXPECT_EQ(*s->property("properties", "metallicFactor"), MaterialValue(0.25f));
    EXPECT_EQ(s->texture("diffuseTexture"), tex);
    EXPECT_FALSE(s->property("properties", "diffuseColor"));

    // Nothing to copy from a resource that holds no material.
    const MaterialResource failed(UntypedResourceHandle::new_load_error(
        Uuid::new_v4(), ResourceKind::external("x.material"), LoadError::message("broken")));
    // The same handle comes back, so a caller must not assume that the result is a separate or
    // loaded material.
    EXPECT_EQ(deep_copy_material(failed), failed);
}

// Every value kind, the shader and the textures travel through the field
// tree; embedded resources come back through the hub's data constructors.
TEST(Material, FieldTreeRoundTrip) {
    // Listed in the numeric order of MaterialValueKind, because the loop below expects entry i to
    // have kind i: 0 is float, 6 is bool and 19 is Color.
    const std::vector<MaterialValue> values = {
        1.5f,
        std::vector<float>{1, 2},
        std::int32_t(-3),
        std::vector<std::int32_t>{-1, 4},
        std::uint32_t(7),
        std::vector<std::uint32_t>{8},
        true,
        glm::vec2(1, 2),
        std::vector<glm::vec2>{{3, 4}},
        glm::vec3(1, 2, 3),
        std::vector<glm::vec3>{{4, 5, 6}},
        glm::vec4(1, 2, 3, 4),
        std::vector<glm::vec4>{{5, 6, 7, 8}},
        glm::mat2(1, 2, 3, 4),
        std::vector<glm::mat2>{glm::mat2(5, 6, 7, 8), glm::mat2(1)},
        glm::mat3(2),
        std::vector<glm::mat3>{glm::mat3(3)},
        glm::mat4(4),
        std::vector<glm::mat4>{glm::mat4(5), glm::mat4(6)},
        Color{1, 2, 3, 4},
    };
    // Fails when the number of kinds grows without a value being added here, so a new kind cannot
    // go untested.
    ASSERT_EQ(values.size(), kMaterialValueKindCount);
    MaterialAsset m(surface_shader());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].kind(), MaterialValueKind(i));
        // The shader has no group named extra, so values of twenty different kinds can be stored
        // there without a type mismatch.
        ASSERT_TRUE(m.set_property("extra", fmt::format("v{}", i), values[i]));
    }
    ASSERT_TRUE(m.bind_texture("diffuseTexture", one_texel(42)));
    ASSERT_TRUE(m.bind_texture("lightmapTexture", std::nullopt));

    FieldVisitor w;
    ASSERT_TRUE(m.visit("Material", w));
    const auto bytes = w.save_binary_to_memory().value();

    material_test::LoaderHub hub("material_tree");
    // The shader and the texture are embedded, so reading has to create them again. Both
    // constructors and the environment must be in place before back.visit runs.
    hub.hub().add_data_constructor<ShaderAsset>("Shader");
    hub.hub().add_data_constructor<TextureAsset>("Texture");
    auto r = FieldVisitor::load_from_memory(bytes).value();
    r.set_environment(hub.shared());
    MaterialAsset back;
    auto read = back.visit("Material", r);
    ASSERT_TRUE(read) << read.error().message();

    ASSERT_EQ(back.bindings().size(), m.bindings().size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(*back.property("extra", fmt::format("v{}", i)), values[i]) << values[i].debug_string();
    auto shader = back.shader().data();
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->definition().name, "Surface");
    // The uuid is kept by a round trip, whereas deep_copy_material gives its copy a new one.
    EXPECT_EQ(back.shader().resource_uuid(), m.shader().resource_uuid());
    auto tex = back.texture("diffuseTexture");
    ASSERT_TRUE(tex);
    ASSERT_TRUE(tex->data());
    EXPECT_EQ(tex->data()->data()[0], 42);
    // The slot without a texture has to survive as a binding and not vanish on the way.
    EXPECT_TRUE(back.texture_binding("lightmapTexture"));
    EXPECT_EQ(back.texture("lightmapTexture"), std::nullopt);
}

TEST(Material, FieldTreeReadRefusesUnknownValueKindsAndKeepsLastOfARepeatedName) {
    // A hand-written tree: two bindings named "g", the later one wins.
    const std::string tree = R"(# quarn field tree 1
Material {
    Shader {
        Uuid: uuid = 00000000-0000-0000-0000-000000000000
    }
    ResourceBindings {
        Length: u32 = 2
        Item0 {
            Name: str = "g"
            Binding {
                Id: u32 = 0
                0 {
                    Value {
                        IsSome: u8 = 0
                    }
                }
            }
        }
        Item1 {
            Name: str = "g"
            Binding {
                Id: u32 = 1
                0 {
                    Properties {
                        Length: u32 = 1
                        Item0 {
                            Name: str = "x"
                            Value {
                                Kind: u32 = KIND
                                Value: f32 = 2.5
                            }
                        }
                    }
                }
            }
        }
    }
}
)";
    // Puts the given number where the tree says KIND and reads the text into a new material. In
    // the tree, binding Id 0 is a texture slot with nothing in it and Id 1 is a property group.
    // The material is returned together with the result, so the checks can look at both.
    const auto read = [&](std::string_view kind) {
        std::string text = tree;
        text.replace(text.find("KIND"), 4, kind);
        auto r = FieldVisitor::load_text_from_memory(text).value();
        MaterialAsset m;
        auto result = m.visit("Material", r);
        return std::pair(std::move(m), std::move(result));
    };
    auto [good, ok] = read("0");
    ASSERT_TRUE(ok) << ok.error().message();
    // Item1 replaces Item0 as a whole, although one is a texture slot and the other a group.
    ASSERT_EQ(good.bindings().size(), 1u);
    EXPECT_EQ(*good.property("g", "x"), MaterialValue(2.5f));

    // Kinds run from 0 to 19, so 20 is the first number without a kind. The read has to fail with
    // an error that names the type.
    auto [bad, refused] = read("20");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("MaterialValueKind"), std::string::npos) << refused.error().message();
}

TEST(Material, LoaderReadsMaterialFilesThroughTheHub) {
    material_test::LoaderHub hub("material_loader");
    hub.hub().add_loader(std::make_shared<MaterialLoader>());
    // The material file carries its shader embedded, so loading it needs this constructor besides
    // the loader.
    hub.hub().add_data_constructor<ShaderAsset>("Shader");

    MaterialAsset m(surface_shader());
    ASSERT_TRUE(m.set_property("properties", "metallicFactor", 0.5f));
    FieldVisitor w;
    ASSERT_TRUE(m.visit("Material", w));
    hub.write("good.material", w.save_text_to_string().value());
    hub.write("bad.material", "not a field tree");

    auto good = hub.hub().request<MaterialAsset>(hub.path("good.material"));
    ASSERT_EQ(good.wait(), LoadStateKind::Ok);
    EXPECT_EQ(*good.data()->property("properties", "metallicFactor"), MaterialValue(0.5f));
    EXPECT_TRUE(good.data()->shader().data());

    // A file that cannot be parsed still gives a handle; the failure shows up as its final state,
    // with a text that can be read from it.
    auto bad = hub.hub().request<MaterialAsset>(hub.path("bad.material"));
    ASSERT_EQ(bad.wait(), LoadStateKind::LoadError);
    EXPECT_NE(bad.load_error()->text().find("Unable to load material"), std::string::npos);
}

}  // namespace
}  // namespace quarn
