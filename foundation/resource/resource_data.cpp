/*
 * Supplies the default saving and visiting of resource data, the text-only load error, and the
 * helpers that bring paths and extensions into comparable form.
 */
#include "foundation/resource/resource_data.hpp"

#include <fmt/core.h>

#include "foundation/ron/writer.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

class MessageError final : public ResourceLoadError {
public:
    explicit MessageError(std::string text) : text_(std::move(text)) {}
    std::string text() const override { return text_; }

private:
    std::string text_;
};

// obj must have been a Reflectable* when it became void*. ResourceData has two bases, so visit
// casts to Reflectable first; a pointer to another base could carry a different address.
void describe_reflectable(void* obj, Describer& d) { static_cast<Reflectable*>(obj)->describe_fields(d); }

}  // namespace

std::expected<void, std::string> ResourceData::save(const std::filesystem::path& path) {
    return std::unexpected(fmt::format("Resource data of type {} cannot be saved to {}", type_uuid().to_string(),
                                       path.string()));
}

VisitResult ResourceData::visit(std::string_view name, FieldVisitor& v) {
    return visit_detail::visit_described(static_cast<Reflectable*>(this), &describe_reflectable, name, v);
}

LoadError::LoadError(std::shared_ptr<const ResourceLoadError> error) : error_(std::move(error)) {
    // text(), debug_text() and get() dereference error_ unchecked, so a null argument is replaced
    // here.
    if (!error_) error_ = std::make_shared<const MessageError>("unknown error");
}

LoadError LoadError::message(std::string text) {
    return LoadError(std::make_shared<const MessageError>(std::move(text)));
}

std::string ResourceKind::to_string() const {
    if (embedded_) return "Embedded";
    return fmt::format("External({})", ron::quote(path_.string()));
}

std::string normalize_resource_path(const std::filesystem::path& path) {
    // "./a//b/../c/" becomes "a/c/" here and "a/c" at the end. "." and an empty path both give
    // empty text, and a lone "/" keeps its slash.
    std::string s = path.lexically_normal().generic_string();
    while (s.starts_with("./")) s.erase(0, 2);
    if (s == ".") s.clear();
    // "a/b/" names the same thing as "a/b".
    while (s.size() > 1 && s.ends_with('/')) s.pop_back();
    return s;
}

std::string resource_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return {};
    // The last dot counts: "a.tar.gz" gives "gz", and "model." gives an empty extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace quarn
