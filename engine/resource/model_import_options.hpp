#pragma once
// Import options of model files, read from and written to the ".options"
// side file next to the model (see foundation/resource/import_options.hpp).
#include <filesystem>
#include <string_view>

#include "foundation/reflect/describe.hpp"
#include "foundation/ron/codec.hpp"

namespace quarn {

// How the importer finds the texture files a model names. With the first
// three rules the stored path is stripped to its file name, which is then
// searched for; UsePathDirectly takes the stored path as it is.
struct MaterialSearchOptions {
    enum class Kind { MaterialsDirectory, RecursiveUp, WorkingDirectory, UsePathDirectly };
    Kind kind = Kind::RecursiveUp;
    // The folder of MaterialsDirectory.
    std::filesystem::path folder;

    static MaterialSearchOptions materials_directory(std::filesystem::path folder) {
        return {Kind::MaterialsDirectory, std::move(folder)};
    }
    // RecursiveUp, or MaterialsDirectory("textures").
    std::string debug_text() const;
    bool operator==(const MaterialSearchOptions&) const = default;
};

struct ModelImportOptions {
    static constexpr std::string_view ron_name = "ModelImportOptions";

    MaterialSearchOptions material_search_options;

    template <class V>
    void describe(V& v) {
        v.field("material_search_options", material_search_options);
    }
    std::string debug_text() const;
    bool operator==(const ModelImportOptions&) const = default;
};

}  // namespace quarn

template <>
struct quarn::ron::Codec<quarn::MaterialSearchOptions> {
    static std::expected<void, Error> read(const Value& v, MaterialSearchOptions& out);
    static std::expected<Value, Error> write(const MaterialSearchOptions& o);
};
