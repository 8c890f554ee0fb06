#pragma once
// What a resource holds once loaded, where it comes from, and the error of a
// failed load.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/reflect/describe.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

// The payload of a resource. Each data type has a fixed type UUID; a type
// whose handles are read from field trees also declares
// `static Uuid static_type_uuid()` so that typed handles can check it.
class ResourceData : public Reflectable, public Visitable {
public:
    virtual Uuid type_uuid() const = 0;
    virtual std::unique_ptr<ResourceData> clone_box() const = 0;
    // Writes the data as a file of its own format. Data without one refuses.
    virtual std::expected<void, std::string> save(const std::filesystem::path& path);
    // The fields of describe_fields, in a region: the stored form of an
    // embedded resource.
    VisitResult visit(std::string_view name, FieldVisitor& v) override;
};

template <class T>
concept HasStaticTypeUuid = requires {
    { T::static_type_uuid() } -> std::same_as<Uuid>;
};

// A loader's own error type; the hub keeps it shared as the failed state.
class ResourceLoadError {
public:
    virtual ~ResourceLoadError() = default;
    virtual std::string text() const = 0;
    virtual std::string debug_text() const { return text(); }
};

class LoadError {
public:
    explicit LoadError(std::shared_ptr<const ResourceLoadError> error);
    // An error that is only a text.
    static LoadError message(std::string text);
    template <class E>
        requires std::derived_from<E, ResourceLoadError>
    static LoadError wrap(E error) {
        return LoadError(std::make_shared<const E>(std::move(error)));
    }

    std::string text() const { return error_->text(); }
    std::string debug_text() const { return error_->debug_text(); }
    const ResourceLoadError& get() const { return *error_; }
    template <class E>
    const E* as() const {
        return dynamic_cast<const E*>(error_.get());
    }

private:
    std::shared_ptr<const ResourceLoadError> error_;
};

// Where a resource's data comes from: a file (external; the path may be empty
// for data made at run time) or the object that holds the handle (embedded).
class ResourceKind {
public:
    static ResourceKind embedded() { return ResourceKind(true, {}); }
    static ResourceKind external(std::filesystem::path path = {}) { return ResourceKind(false, std::move(path)); }

    bool is_embedded() const { return embedded_; }
    bool is_external() const { return !embedded_; }
    const std::filesystem::path& path() const { return path_; }
    // Embedded, or External("data/x.png").
    std::string to_string() const;

    bool operator==(const ResourceKind&) const = default;

private:
    ResourceKind(bool embedded, std::filesystem::path path) : embedded_(embedded), path_(std::move(path)) {}
    bool embedded_;
    std::filesystem::path path_;
};

// The form in which paths name resources: lexically normal, "/" separators,
// no leading "./". Two spellings of one path give the same text.
std::string normalize_resource_path(const std::filesystem::path& path);

// The extension of a path's final component without its dot, or empty. A
// leading dot does not start an extension (".options" has none).
std::string resource_extension(const std::filesystem::path& path);

// ASCII case-insensitive comparison, for extensions.
bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace quarn
