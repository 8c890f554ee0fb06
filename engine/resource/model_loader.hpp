#pragma once
// Model files other than glTF as model resources: the engine's native scene
// files ("rgs") and FBX files ("fbx"). The format is chosen by the file
// extension alone.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "engine/resource/fbx/error.hpp"
#include "engine/resource/model.hpp"
#include "engine/resource/model_import_options.hpp"
#include "foundation/resource/resource_loader.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

class FbxImport;
class ResourceHub;
struct SerializationContext;
class DynTypeConstructorRegistry;

class ModelLoadError {
public:
    // Variant order is fixed.
    enum class Kind { Visit, NotSupported, Fbx };

    static ModelLoadError visit(FieldVisitError error) { return ModelLoadError(Value(std::in_place_index<0>, std::move(error))); }
    static ModelLoadError not_supported(std::string text) {
        return ModelLoadError(Value(std::in_place_index<1>, std::move(text)));
    }
    static ModelLoadError fbx(FbxError error) { return ModelLoadError(Value(std::in_place_index<2>, std::move(error))); }

    Kind kind() const { return Kind(value_.index()); }
    // Null unless of that kind.
    const FieldVisitError* as_visit() const { return std::get_if<0>(&value_); }
    const std::string* as_not_supported() const { return std::get_if<1>(&value_); }
    const FbxError* as_fbx() const { return std::get_if<2>(&value_); }

    std::string text() const;
    // The variant name with its payload's debug form in parentheses.
    std::string debug_text() const;

private:
    using Value = std::variant<FieldVisitError, std::string, FbxError>;
    explicit ModelLoadError(Value value) : value_(std::move(value)) {}
    Value value_;
};

// A failed model load as the resource's load error.
class ModelResourceLoadError final : public ResourceLoadError {
public:
    explicit ModelResourceLoadError(ModelLoadError error) : error_(std::move(error)) {}
    const ModelLoadError& error() const { return error_; }
    std::string text() const override { return error_.text(); }
    std::string debug_text() const override { return error_.debug_text(); }

private:
    ModelLoadError error_;
};

// The services one model load uses. Without an FBX import, FBX files fail
// with an FBX error: nothing here converts them.
struct ModelLoadServices {
    std::shared_ptr<SerializationContext> serialization_context;
    std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors;
    std::shared_ptr<ResourceHub> hub;
    std::shared_ptr<const FbxImport> fbx_import;
};

// The lower-cased extension of the path's final component, invalid UTF-8
// replaced; empty when there is none.
std::string model_file_extension(const std::filesystem::path& path);

// Reads the model file. Native files are matched by handles and ignore the
// options; FBX models are matched by names.
std::expected<Model, ModelLoadError> load_model(const std::filesystem::path& path, ResourceIo& io,
                                                const ModelLoadServices& services, const ModelImportOptions& options);

class ModelLoader final : public ResourceFormatLoader {
public:
    // Missing services are replaced by empty ones: the built-in node types,
    // no script or dynamic types.
    explicit ModelLoader(std::shared_ptr<SerializationContext> serialization_context = nullptr,
                         std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors = nullptr,
                         ModelImportOptions default_import_options = {},
                         std::shared_ptr<const FbxImport> fbx_import = nullptr);

    const ModelImportOptions& loader_default_options() const { return default_options_; }

    std::vector<std::string_view> extensions() const override { return {"rgs", "fbx"}; }
    bool is_native_extension(std::string_view extension) const override;
    Uuid data_type_uuid() const override { return Model::static_type_uuid(); }
    // The side file's options, else the loader's own defaults. The hub comes
    // with each load: a loader that kept its hub would keep it alive.
    ResourceLoadResult load(const ResourceLoadContext& context) const override;
    std::unique_ptr<ImportOptions> try_load_import_settings(const std::filesystem::path& path,
                                                            ResourceIo& io) const override;
    // RecursiveUp, whatever the loader's own defaults.
    std::unique_ptr<ImportOptions> default_import_options() const override;

private:
    std::shared_ptr<SerializationContext> serialization_context_;
    std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors_;
    ModelImportOptions default_options_;
    std::shared_ptr<const FbxImport> fbx_import_;
};

}  // namespace quarn
