/*
 * Converts the material search rule between its struct, its debug text and its RON value. The rule
 * with a folder is handled by name in each function, while the rules without a payload share one
 * name table, so reading, writing and debug text use the same spelling for them.
 */
#include "engine/resource/model_import_options.hpp"

#include "foundation/ron/writer.hpp"

namespace quarn {

namespace {

using SearchKind = MaterialSearchOptions::Kind;

// A Kind that carries no folder needs a row here: without one it is not recognised on reading,
// gives an error on writing and has empty debug text.
constexpr std::pair<std::string_view, SearchKind> PLAIN_VARIANTS[] = {
    {"RecursiveUp", SearchKind::RecursiveUp},
    {"WorkingDirectory", SearchKind::WorkingDirectory},
    {"UsePathDirectly", SearchKind::UsePathDirectly},
};

}  // namespace

std::string MaterialSearchOptions::debug_text() const {
    if (kind == SearchKind::MaterialsDirectory) return "MaterialsDirectory(" + ron::quote(folder.string()) + ")";
    for (auto [name, k] : PLAIN_VARIANTS)
        if (k == kind) return std::string(name);
    return {};
}

std::string ModelImportOptions::debug_text() const {
    return "ModelImportOptions { material_search_options: " + material_search_options.debug_text() + " }";
}

}  // namespace quarn

namespace quarn::ron {

std::expected<void, Error> Codec<MaterialSearchOptions>::read(const Value& v, MaterialSearchOptions& out) {
    auto var = Variant::of(v);
    if (!var) return std::unexpected(var.error());
    if (var->name() == "MaterialsDirectory") {
        auto items = var->items(1);
        if (!items) return std::unexpected(items.error());
        std::filesystem::path folder;
        // The folder is decoded into a local first, so a bad payload leaves `out` as it was.
        if (auto r = Codec<std::filesystem::path>::read((*items)[0], folder); !r) return r;
        out = MaterialSearchOptions::materials_directory(std::move(folder));
        return {};
    }
    for (auto [name, kind] : PLAIN_VARIANTS) {
        if (var->name() != name) continue;
        if (auto u = var->unit(); !u) return u;
        // The folder is cleared along with the kind. Equality compares both members, so a leftover
        // folder would make two RecursiveUp values differ.
        out = {kind, {}};
        return {};
    }
    return std::unexpected(var->unknown({"MaterialsDirectory", "RecursiveUp", "WorkingDirectory", "UsePathDirectly"}));
}

std::expected<Value, Error> Codec<MaterialSearchOptions>::write(const MaterialSearchOptions& o) {
    if (o.kind == SearchKind::MaterialsDirectory) {
        auto path = to_value(o.folder);
        if (!path) return path;
        return tuple_variant("MaterialsDirectory", {std::move(*path)});
    }
    for (auto [name, kind] : PLAIN_VARIANTS)
        if (kind == o.kind) return unit_variant(name);
    return std::unexpected(Error{{}, "unknown material search option"});
}

}  // namespace quarn::ron
