/*
 * Keeps a probe's resolution, its cube target and its two capture flags in step. The setter, a
 * read and the builder each store a clamped resolution first and then call make_fresh, which
 * replaces the target and makes a capture due. After that, update() clears updated_ whenever the
 * renderer is to capture, and the renderer sets it again through set_updated.
 */
#include "engine/scene/probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/scene/debug_form.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/texture/texture.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

std::uint64_t clamped(std::uint64_t resolution) {
    return std::clamp(resolution, PROBE_MIN_RESOLUTION, PROBE_MAX_RESOLUTION);
}

}  // namespace

Uuid ReflectionProbe::type_uuid() {
    static const Uuid id = Uuid::from_literal("7e0c138f-e371-4045-bd2c-ff5b165c7ee6");
    return id;
}

NodeConstructor ReflectionProbe::constructor() {
    return NodeConstructor{
        .variants = {{"Reflection Probe",
                      [] { return ReflectionProbeBuilder(BaseBuilder().with_name("Reflection Probe")).build_node(); }}},
        .default_node = [] { return Node::make(ReflectionProbe()); },
        .group = "Light",
        .assembly_name = "quarn-impl",
    };
}

ReflectionProbe::ReflectionProbe() { make_fresh(); }

void ReflectionProbe::make_fresh() {
    // Sizes the target from resolution_, so callers store the new value before they call. The
    // clamp to at most 2048 is also what keeps the cast to 32 bits lossless.
    render_target_ =
        ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_cube_render_target(std::uint32_t(*resolution_)));
    need_update_ = true;
    updated_ = false;
}

void ReflectionProbe::describe(Describer& d) {
    d.type(TYPE_NAME, meta::Assembly{"quarn-impl"});
    d.field("base", base, meta::Key{"Base"}, meta::Lenient{});
    d.field("rendering_position", rendering_position, meta::Lenient{});
    // Setting goes through set_resolution rather than to the field, since a bare write would leave
    // the old target in place at the old size.
    d.field("resolution", resolution_, meta::Min{double(PROBE_MIN_RESOLUTION)}, meta::Max{double(PROBE_MAX_RESOLUTION)},
            meta::Lenient{}, meta::Setter{[this](std::uint64_t r) { set_resolution(r); }});
    d.field("z_near", z_near, meta::Min{0.0}, meta::Lenient{});
    d.field("z_far", z_far, meta::Min{0.0}, meta::Lenient{});
    d.field("update_mode", update_mode, meta::Lenient{});
    d.field("ambient_lighting_color", ambient_lighting_color, meta::Lenient{});
    d.field("environment_lighting_source", environment_lighting_source, meta::Lenient{});
    d.field("render_target", render_target_, meta::Hidden{}, meta::Lenient{});
}

std::string ReflectionProbe::debug_text(bool) const {
    // Indexed by the enumerator's value, so the names of the modes keep the order of UpdateMode.
    // The `& 1` below holds an index within the two entries; a third enumerator would print as the
    // first name, since 2 & 1 is 0.
    constexpr const char* modes[] = {"Once", "EachFrame"};
    constexpr const char* sources[] = {"SkyBox", "AmbientColor"};
    return fmt::format(
        "ReflectionProbe {{ base: {}, rendering_position: {}, resolution: {}, z_near: {}, z_far: {}, update_mode: {}, "
        "ambient_lighting_color: {}, environment_lighting_source: {}, need_update: {}, updated: {}, render_target: {} }}",
        base.debug_text(), debug_form::vec3(*rendering_position), *resolution_, *z_near, *z_far,
        modes[int(*update_mode) & 1], debug_form::color(*ambient_lighting_color),
        sources[int(*environment_lighting_source) & 1], need_update_, updated_, debug_form::resource(render_target_));
}

VisitResult ReflectionProbe::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(visit_described(*this, name, v));
    if (v.is_reading()) {
        // The data may hold a number out of range: 5000 becomes 2048 before make_fresh sizes the
        // target by it. A render target that came with the data is replaced too.
        resolution_.set_silent(clamped(*resolution_));
        make_fresh();
    }
    return {};
}

std::uint64_t ReflectionProbe::set_resolution(std::uint64_t resolution) {
    // A request for 4 stores 16. Setting the present value again still makes a new target and a
    // new capture.
    const std::uint64_t previous = resolution_.set(clamped(resolution));
    make_fresh();
    return previous;
}

void ReflectionProbe::update(NodeUpdateContext&) {
    // EachFrame leaves need_update_ as it is; if it is still set, a later switch to Once brings
    // one more capture. In Once the flag is spent by the first update, so the renderer's mark then
    // stands.
    if (*update_mode == UpdateMode::EachFrame) {
        updated_ = false;
    } else if (need_update_) {
        updated_ = false;
        need_update_ = false;
    }
}

ReflectionProbe ReflectionProbeBuilder::build_reflection_probe() && {
    ReflectionProbe p;
    p.base = std::move(base_builder_).build_base();
    // Each setting counts as modified, even one left at the builder's default, such as a far plane
    // of 32 where the type's own is 128.
    p.rendering_position = InheritableValue<glm::vec3>::modified(rendering_position_);
    p.resolution_ = InheritableValue<std::uint64_t>::modified(clamped(resolution_));
    p.z_near = InheritableValue<float>::modified(z_near_);
    p.z_far = InheritableValue<float>::modified(z_far_);
    p.update_mode = InheritableValue<UpdateMode>::modified(update_mode_);
    p.ambient_lighting_color = InheritableValue<Color>::modified(ambient_lighting_color_);
    p.environment_lighting_source = InheritableValue<EnvironmentLightingSource>::modified(environment_lighting_source_);
    // The constructor made a target for 512; this one has the resolution stored above.
    p.make_fresh();
    return p;
}

PoolHandle<Node> ReflectionProbeBuilder::build(Graph& graph) && { return graph.add_node(std::move(*this).build_node()); }

}  // namespace quarn
