#pragma once
// Materials: a shader plus what a draw binds by name. Each binding is either
// a texture (which may be none) or a property group, a set of named values.
// A property the material does not set is drawn with the shader's default.
// Copying a material copies every binding and value; textures and the
// shader stay shared resources.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/material/material_value.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

class MaterialAsset;
using ShaderResource = ResourceHandle<ShaderAsset>;
using MaterialResource = ResourceHandle<MaterialAsset>;

struct MaterialTextureBinding {
    std::optional<ResourceHandle<TextureAsset>> value;

    template <class V>
    void describe(V& v) {
        v.field("value", value);
    }
};

struct MaterialProperty {
    std::string name;
    MaterialValue value;

    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("value", value);
    }
};

// Values in the order they were first set.
struct MaterialPropertyGroup {
    std::vector<MaterialProperty> properties;

    const MaterialValue* find(std::string_view name) const;
    // Replaces the value of that name or appends it.
    void set(std::string_view name, MaterialValue value);

    template <class V>
    void describe(V& v) {
        v.field("properties", properties);
    }
};

using MaterialResourceBinding = std::variant<MaterialTextureBinding, MaterialPropertyGroup>;
template <>
struct VariantInfo<MaterialResourceBinding> {
    static constexpr std::string_view name = "MaterialResourceBinding";
};

struct MaterialBinding {
    std::string name;
    MaterialResourceBinding binding;

    template <class V>
    void describe(V& v) {
        v.field("name", name);
        v.field("binding", binding);
    }
};

struct MaterialError {
    enum class Kind {
        // The shader declares the property with another kind.
        TypeMismatch,
        // The name is a texture, not a property group.
        NotAPropertyGroup,
        // The name is a property group, not a texture.
        NotATexture,
    };
    Kind kind;
    std::string message;
};

class MaterialAsset final : public ResourceData {
public:
    static Uuid static_type_uuid();

    // No shader (what a field-tree read starts from).
    MaterialAsset() = default;
    // No bindings: every property draws with the shader's default.
    explicit MaterialAsset(ShaderResource shader) : shader_(std::move(shader)) {}
    // Holds the shader's defaults: every property group that is not the
    // renderer's with all its defaults, every texture unbound. A shader that
    // is not loaded gives no bindings.
    static MaterialAsset from_shader_defaults(ShaderResource shader);

    const ShaderResource& shader() const { return shader_; }
    void set_shader(ShaderResource shader) { shader_ = std::move(shader); }

    const std::vector<MaterialBinding>& bindings() const { return bindings_; }
    const MaterialResourceBinding* binding(std::string_view name) const;
    // Replaces the binding of that name, whatever it was, or appends it.
    void bind(std::string_view name, MaterialResourceBinding binding);
    void unbind(std::string_view name);

    // Binds a texture (or none). Refused when the loaded shader declares the
    // name as a property group.
    std::expected<void, MaterialError> bind_texture(std::string_view name,
                                                    std::optional<ResourceHandle<TextureAsset>> texture);
    // Null when the name is not a texture binding.
    const MaterialTextureBinding* texture_binding(std::string_view name) const;
    // The bound texture; none also when the binding holds none.
    std::optional<ResourceHandle<TextureAsset>> texture(std::string_view name) const;

    // Sets a value in a property group (made on first use). Refused when the
    // loaded shader declares that property with another kind, or when the
    // group name is a texture (in the shader or in this material). Names the
    // shader does not declare are kept: they are simply not drawn.
    std::expected<void, MaterialError> set_property(std::string_view group, std::string_view name,
                                                    MaterialValue value);
    const MaterialPropertyGroup* property_group(std::string_view group) const;
    const MaterialValue* property(std::string_view group, std::string_view name) const;

    // ResourceData
    Uuid type_uuid() const override { return static_type_uuid(); }
    std::unique_ptr<ResourceData> clone_box() const override { return std::make_unique<MaterialAsset>(*this); }
    void describe_fields(Describer& d) override;
    // Region {"Shader", "ResourceBindings"}; a read keeps the last binding
    // of a repeated name and the last value of a repeated property.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;

private:
    MaterialResourceBinding* binding_mut(std::string_view name);

    ShaderResource shader_;
    std::vector<MaterialBinding> bindings_;
};

// A new embedded resource holding a copy of the material, when the source is
// loaded with one; otherwise the source handle itself (nothing to copy).
MaterialResource deep_copy_material(const MaterialResource& source);

}  // namespace quarn
