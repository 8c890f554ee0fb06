/*
 * Turns any use of a kind without its own data or loader into an error value whose text names that
 * kind, so callers can report it and carry on.
 */
#include "engine/core/pending_resources.hpp"

#include <fmt/format.h>

namespace quarn {

void PendingResourceData::describe_fields(Describer& d) { d.type("quarn::PendingResourceData"); }

// Both parameters are ignored, so reading and writing fail alike.
VisitResult PendingResourceData::visit(std::string_view, FieldVisitor&) {
    return std::unexpected(
        FieldVisitError::custom(fmt::format("Resources of type {} ({}) cannot be stored or read by this build.",
                                            type_name_, type_uuid_.to_string())));
}

LoadError pending_load_error(std::string_view kind, const std::filesystem::path& path) {
    return LoadError::message(fmt::format("Unable to load {}: {} files are not supported by this build.",
                                          path.string(), kind));
}

}  // namespace quarn
