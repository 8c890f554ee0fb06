/*
 * Decodes a key curve file into resource state and puts its failures into words. The load path
 * reads the bytes through the context's io, parses them in memory as a field tree and visits one
 * field into a local curve, which then moves into the new state. The first step that fails ends
 * the load, and its error is wrapped with its cause kept as the payload. The two text methods
 * choose their wording by which cause that payload holds.
 */
#include "engine/resource/curve.hpp"

#include <fmt/format.h>

#include "engine/resource/file_error_text.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

std::string_view kind_name(CurveKeyKind::Type type) {
    switch (type) {
        case CurveKeyKind::Type::Constant: return "Constant";
        case CurveKeyKind::Type::Linear: return "Linear";
        case CurveKeyKind::Type::Cubic: return "Cubic";
    }
    // Reached only for a value that no case names; such a key prints as linear.
    return "Linear";
}

std::string key_debug_text(const CurveKeyframe& key) {
    std::string kind(kind_name(key.kind.type));
    // Tangents are printed only for cubic keys; a constant key ends in "kind: Constant".
    if (key.kind.type == CurveKeyKind::Type::Cubic)
        kind += fmt::format(" {{ left_tangent: {}, right_tangent: {} }}", key.kind.left_tangent, key.kind.right_tangent);
    return fmt::format("CurveKeyframe {{ id: {}, location: {}, value: {}, kind: {} }}", key.id.to_string(), key.location,
                       key.value, kind);
}

}  // namespace

Uuid CurveResourceState::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("f28b949f-28a2-4b68-9089-59c234f58b6b");
    return id;
}

std::expected<void, std::string> CurveResourceState::save(const std::filesystem::path&) {
    return std::unexpected(std::string("Saving is not supported!"));
}

void CurveResourceState::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Doc{" State of the [`CurveResource`]"}, meta::Assembly{"quarn-impl"});
    d.field("curve", curve, meta::Display{"Curve"}, meta::Doc{" Actual curve."});
}

std::string CurveResourceState::debug_text() const {
    std::string keys;
    // The separator depends on the text gathered so far, so no comma precedes the first key.
    for (const CurveKeyframe& key : curve.keys()) keys += (keys.empty() ? "" : ", ") + key_debug_text(key);
    return fmt::format("CurveResourceState {{ curve: KeyCurve {{ id: {}, name: \"{}\", keys: [{}] }} }}",
                       curve.id.to_string(), curve.name, keys);
}

std::string CurveResourceError::text() const {
    // The payload has two alternatives, so a null result here leaves the visit error for the
    // std::get below.
    if (auto* file = std::get_if<FileError>(&payload_))
        return "A file load error has occurred " + file_error_debug_text(*file);
    return "An error that may occur due to version incompatibilities. " + std::get<FieldVisitError>(payload_).debug_text();
}

std::string CurveResourceError::debug_text() const {
    if (auto* file = std::get_if<FileError>(&payload_)) return "Io(" + file_error_debug_text(*file) + ")";
    return "Visit(" + std::get<FieldVisitError>(payload_).debug_text() + ")";
}

bool CurveLoader::is_native_extension(std::string_view extension) const {
    return equal_ignoring_case(extension, "curve") || equal_ignoring_case(extension, "crv");
}

ResourceLoadResult CurveLoader::load(const ResourceLoadContext& context) const {
    // Payload converts from either error type, so the file, parse and visit steps share this one
    // exit.
    auto fail = [](CurveResourceError::Payload p) { return std::unexpected(LoadError::wrap(CurveResourceError(std::move(p)))); };
    auto bytes = context.io->load_file(context.path);
    if (!bytes) return fail(std::move(bytes).error());
    auto visitor = FieldVisitor::load_from_memory(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!visitor) return fail(std::move(visitor).error());
    KeyCurve curve;
    // The curve is filled in place. On failure it is dropped with this scope, so a half-read curve
    // never reaches the caller.
    if (auto r = visit_field(*visitor, "Curve", curve); !r) return fail(std::move(r).error());
    return std::make_unique<CurveResourceState>(std::move(curve));
}

}  // namespace quarn
