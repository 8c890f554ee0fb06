/*
 * Keeps a material's values as a list of named bindings, each a texture or a group of properties,
 * beside the shader they are meant for. Lookups scan for the first match, and setters replace that
 * entry or append a new one, so names stay unique. `bind_texture` and `set_property` first check
 * the shader's definition when its data is available, and a refused call leaves the bindings
 * unchanged. Reading can bring in duplicate names, which `visit` removes afterwards.
 */
#include "foundation/material/material.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quarn {
namespace {

MaterialError error(MaterialError::Kind kind, std::string message) { return MaterialError{kind, std::move(message)}; }

// Keeps the last of each name, in the order of those last occurrences.
template <class T>
void keep_last_of_each_name(std::vector<T>& items) {
    std::unordered_set<std::string> seen;
    std::vector<T> out;
    // Walking backwards meets the last occurrence first, so only that one passes the insert. For
    // a1, b, a2 this collects a2, b, which the reversal turns into b, a2. The set stores its own
    // copy of the name, so moving the item out afterwards does not disturb it.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (seen.insert(it->name).second) out.push_back(std::move(*it));
    std::reverse(out.begin(), out.end());
    items = std::move(out);
}

}  // namespace

// The pointer refers into `properties`, so a later `set` that appends can invalidate it.
const MaterialValue* MaterialPropertyGroup::find(std::string_view name) const {
    for (const MaterialProperty& p : properties)
        if (p.name == name) return &p.value;
    return nullptr;
}

// The value's type is not checked here; `set_property` does that before it calls this.
void MaterialPropertyGroup::set(std::string_view name, MaterialValue value) {
    for (MaterialProperty& p : properties) {
        if (p.name == name) {
            p.value = std::move(value);
            return;
        }
    }
    properties.push_back(MaterialProperty{std::string(name), std::move(value)});
}

Uuid MaterialAsset::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("0e54fe44-0c58-4108-a681-d6eefc88c234");
    return id;
}

MaterialAsset MaterialAsset::from_shader_defaults(ShaderResource shader) {
    MaterialAsset m(shader);
    if (!shader) return m;
    auto ref = shader.data();
    // Without a shader, or without its data, the result still carries the handle it was given but
    // has no bindings.
    if (!ref) return m;
    for (const ShaderResourceSpec& r : ref->definition().resources) {
        if (r.is_reserved()) continue;
        if (const ShaderPropertyGroup* group = r.property_group()) {
            MaterialPropertyGroup values;
            for (const ShaderParam& p : group->properties) values.set(p.name.view(), p.kind.value);
            m.bind(r.name.view(), std::move(values));
        } else {
            m.bind(r.name.view(), MaterialTextureBinding{});
        }
    }
    return m;
}

const MaterialResourceBinding* MaterialAsset::binding(std::string_view name) const {
    for (const MaterialBinding& b : bindings_)
        if (b.name == name) return &b.binding;
    return nullptr;
}

MaterialResourceBinding* MaterialAsset::binding_mut(std::string_view name) {
    // The cast only takes off the const that `as_const` added, as this method is itself non-const;
    // one scan serves both forms.
    return const_cast<MaterialResourceBinding*>(std::as_const(*this).binding(name));
}

// Nothing is checked against the shader, and an existing binding may change from texture to group
// or back while keeping its place in the list.
void MaterialAsset::bind(std::string_view name, MaterialResourceBinding binding) {
    if (MaterialResourceBinding* b = binding_mut(name)) {
        *b = std::move(binding);
        return;
    }
    bindings_.push_back(MaterialBinding{std::string(name), std::move(binding)});
}

void MaterialAsset::unbind(std::string_view name) {
    std::erase_if(bindings_, [&](const MaterialBinding& b) { return b.name == name; });
}

std::expected<void, MaterialError> MaterialAsset::bind_texture(std::string_view name,
                                                               std::optional<ResourceHandle<TextureAsset>> texture) {
    if (shader_) {
        if (auto ref = shader_.data()) {
            const ShaderResourceSpec* r = ref->definition().find_resource(name);
            // Only a name declared as a property group is refused. A name the shader does not
            // declare passes and is bound.
            if (r && r->property_group())
                return std::unexpected(error(MaterialError::Kind::NotATexture,
                                             fmt::format("`{}` is a property group of shader `{}`, not a texture",
                                                         name, ref->definition().name)));
        }
    }
    // Without shader data to check, this can replace a property group of that name together with
    // its values.
    bind(name, MaterialTextureBinding{std::move(texture)});
    return {};
}

const MaterialTextureBinding* MaterialAsset::texture_binding(std::string_view name) const {
    const MaterialResourceBinding* b = binding(name);
    return b ? std::get_if<MaterialTextureBinding>(b) : nullptr;
}

// An empty result means either no texture binding of that name or a binding that holds no texture;
// `texture_binding` tells the two apart.
std::optional<ResourceHandle<TextureAsset>> MaterialAsset::texture(std::string_view name) const {
    const MaterialTextureBinding* t = texture_binding(name);
    if (!t) return std::nullopt;
    return t->value;
}

std::expected<void, MaterialError> MaterialAsset::set_property(std::string_view group, std::string_view name,
                                                               MaterialValue value) {
    if (shader_) {
        if (auto ref = shader_.data()) {
            const ShaderDefinition& def = ref->definition();
            if (const ShaderResourceSpec* r = def.find_resource(group)) {
                const ShaderPropertyGroup* declared = r->property_group();
                if (!declared)
                    return std::unexpected(error(MaterialError::Kind::NotAPropertyGroup,
                                                 fmt::format("`{}` is a texture of shader `{}`, not a property group",
                                                             group, def.name)));
                const ShaderParam* p = declared->find(name);
                // A property the group does not declare has a null `p` and is stored unchecked, as
                // is anything in a group the shader does not know.
                if (p && !p->kind.accepts(value))
                    return std::unexpected(error(
                        MaterialError::Kind::TypeMismatch,
                        fmt::format("property `{}` of group `{}` in shader `{}` is {}, not {}", name, group, def.name,
                                    to_string(p->kind.kind()), to_string(value.kind()))));
            }
        }
    }
    MaterialResourceBinding* b = binding_mut(group);
    if (!b) {
        bindings_.push_back(MaterialBinding{std::string(group), MaterialPropertyGroup{}});
        // Appending may move the list's storage, so the pointer is taken from the new last element
        // afterwards.
        b = &bindings_.back().binding;
    }
    auto* values = std::get_if<MaterialPropertyGroup>(b);
    // A texture can still turn up here, since `bind` accepts either kind under any name and the
    // check above needs the shader's data.
    if (!values)
        return std::unexpected(error(MaterialError::Kind::NotAPropertyGroup,
                                     fmt::format("`{}` is bound to a texture, not a property group", group)));
    values->set(name, std::move(value));
    return {};
}

const MaterialPropertyGroup* MaterialAsset::property_group(std::string_view group) const {
    const MaterialResourceBinding* b = binding(group);
    return b ? std::get_if<MaterialPropertyGroup>(b) : nullptr;
}

// Null covers an unbound group, a name bound to a texture and a property that was not set; the
// shader's default is not consulted.
const MaterialValue* MaterialAsset::property(std::string_view group, std::string_view name) const {
    const MaterialPropertyGroup* g = property_group(group);
    return g ? g->find(name) : nullptr;
}

void MaterialAsset::describe_fields(Describer& d) {
    d.type("quarn::material::Material");
    d.field("shader", shader_);
    d.field("resource_bindings", bindings_);
}

VisitResult MaterialAsset::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(ResourceData::visit(name, v));
    if (v.is_reading()) {
        // Lookups stop at the first match, so a leftover earlier duplicate would hide the later
        // one. Groups of the same name are not merged: {a=1} followed by {b=2} leaves only b.
        // Bindings go first, so that only the surviving groups need their properties sorted out.
        keep_last_of_each_name(bindings_);
        for (MaterialBinding& b : bindings_)
            if (auto* g = std::get_if<MaterialPropertyGroup>(&b.binding)) keep_last_of_each_name(g->properties);
    }
    return {};
}

MaterialResource deep_copy_material(const MaterialResource& source) {
    if (!source) return source;
    std::optional<MaterialAsset> copy;
    {
        // The inner scope ends `ref` before the new resource is made, so the source's data is not
        // held during that call.
        auto ref = source.data();
        if (ref) copy = *ref;
    }
    // When the data is unavailable the caller gets the source handle back, so the result is not
    // always a separate material.
    if (!copy) return source;
    return MaterialResource::new_embedded(std::move(*copy));
}

}  // namespace quarn
