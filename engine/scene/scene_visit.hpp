#pragma once
// Pieces of the scene file that also travel on their own (a plugin reload
// keeps nodes, scripts and user data as bytes in this form): a node slot, an
// optional script and a graph's user data, each in a region named by the
// caller. Reading needs a SerializationContext in the visitor's environment
// (and a DynTypeConstructorRegistry for user data).
#include <optional>
#include <string_view>

#include "engine/scene/node/node.hpp"
#include "engine/scene/script.hpp"
#include "foundation/util/dynamic_user_data.hpp"
#include "foundation/visit/field_visitor.hpp"

namespace quarn {

VisitResult visit_node_container(FieldVisitor& v, std::string_view name, std::optional<Node>& slot);
VisitResult visit_opt_script(FieldVisitor& v, std::string_view name, std::optional<Script>& script);
VisitResult visit_user_data(FieldVisitor& v, std::string_view name, std::optional<DynamicUserData>& user_data);

}  // namespace quarn
