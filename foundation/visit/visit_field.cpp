/*
 * Holds the parts of the field-tree codec that need no template: the walk over a described object,
 * the handle form, and the shared checks and errors. visit_described opens a region and passes a
 * SerializeDescriber to the type's describe function, which calls back for fields and properties.
 * The callbacks return nothing, so the outcome gathers in the describer until the walk ends. The
 * FieldVisitor decides whether the same path reads or writes.
 */
#include "foundation/visit/visit_field.hpp"

#include <fmt/core.h>

namespace quarn::visit_detail {
namespace {

// Writes or reads each stored field under its key; the first failure of a
// field that is not lenient ends the walk.
class SerializeDescriber final : public Describer {
public:
    explicit SerializeDescriber(FieldVisitor& v) : v_(v) {}
    VisitResult result() { return std::move(result_); }

protected:
    void on_field(const FieldMeta& m, const FieldRef& ref) override {
        // A callback cannot stop the describe function, so after a failure the remaining ones
        // return here without touching the visitor.
        if (!result_ || m.transient) return;
        // This bypasses note, so a missing visit function ends the walk even for a lenient field.
        if (!ref.ops->visit) {
            result_ = std::unexpected(FieldVisitError::custom(fmt::format("Field `{}` has no field-tree form", m.name)));
            return;
        }
        note(m, ref.ops->visit(ref.ptr, m.tree_key(), v_));
    }
    void on_property(const FieldMeta& m, const PropertyRef& ref) override {
        if (!result_ || m.transient) return;
        note(m, ref.ops->visit(ref.ctx, m.tree_key(), v_));
    }

private:
    void note(const FieldMeta& m, VisitResult r) {
        if (!r && !m.lenient) result_ = std::move(r);
    }

    FieldVisitor& v_;
    VisitResult result_;
};

}  // namespace

VisitResult visit_described(void* obj, DescribeFn describe, std::string_view name, FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    SerializeDescriber d(v);
    describe(obj, d);
    return d.result();
}

VisitResult visit_handle(FieldVisitor& v, std::string_view name, std::uint32_t& index, std::uint32_t& generation) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    QUARN_VISIT_TRY(v.value("Index", index));
    return v.value("Generation", generation);
}

VisitResult check_length(const FieldVisitor& v, std::uint32_t length) {
    // A list of 3 has 4 keys, Length included, and passes; a Length of 1000 there fails before
    // visit_list reserves room for it.
    if (length > v.entry_count()) {
        return std::unexpected(FieldVisitError(
            FieldVisitErrorKind::Malformed,
            fmt::format("Declared length {} exceeds the {} keys of its region", length, v.entry_count())));
    }
    return {};
}

VisitResult bad_is_some(std::uint8_t value) {
    return std::unexpected(
        FieldVisitError(FieldVisitErrorKind::Malformed, fmt::format("`IsSome` must be 0 or 1, got {}", value)));
}

FieldVisitError list_too_long(std::size_t size) {
    return FieldVisitError::custom(fmt::format("A list of {} items is too long to store", size));
}

FieldVisitError invalid_pool(std::string text) { return {FieldVisitErrorKind::Malformed, std::move(text)}; }

}  // namespace quarn::visit_detail
