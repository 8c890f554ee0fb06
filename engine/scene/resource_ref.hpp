#pragma once
// Stand-in until the resource system exists: a shared reference to a
// resource of one data kind, known by its path. Copies share the resource;
// equality is identity. The resource system's handle replaces it.
#include <memory>
#include <string>
#include <string_view>

#include "foundation/visit/field_visitor.hpp"

namespace quarn {

template <class Data>
class ResourceRef {
public:
    ResourceRef() : path_(std::make_shared<const std::string>()) {}
    explicit ResourceRef(std::string path) : path_(std::make_shared<const std::string>(std::move(path))) {}

    const std::string& path() const { return *path_; }
    // The reference's text form.
    std::string to_string() const { return "Resource(" + *path_ + ")"; }

    bool operator==(const ResourceRef& o) const { return path_ == o.path_; }

    friend VisitResult field_tree_visit(FieldVisitor& v, std::string_view name, ResourceRef& r) {
        std::string path = *r.path_;
        QUARN_VISIT_TRY(v.value(name, path));
        if (v.is_reading()) r.path_ = std::make_shared<const std::string>(std::move(path));
        return {};
    }

private:
    std::shared_ptr<const std::string> path_;
};

struct Model;
struct TextureAsset;
using ModelResource = ResourceRef<Model>;
using TextureResource = ResourceRef<TextureAsset>;

}  // namespace quarn
