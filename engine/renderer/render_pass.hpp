#pragma once
// Shader pass programs: a shader definition compiled into one GPU program
// per render pass, and the draw that binds textures and property groups to
// a pass by name. A draw allocates nothing: bindings and the staging block
// live in fixed storage, named values are sorted arrays searched by hash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/log_throttle.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/util/interned_string.hpp"

namespace quarn {

class UniformBufferCache;

// The render passes shared by materials and the renderer; built-in shaders
// use "Primary".
struct RenderPassNames {
    InternedString gbuffer{"GBuffer"};
    InternedString forward{"Forward"};
    InternedString directional_shadow{"DirectionalShadow"};
    InternedString spot_shadow{"SpotShadow"};
    InternedString point_shadow{"PointShadow"};
    InternedString primary{"Primary"};
};
// Made on first use, kept for the run.
const RenderPassNames& render_pass_names();

// Exactly "DirectionalShadow", "SpotShadow" or "PointShadow".
bool is_shadow_pass(const InternedString& name);

// Most bindings one draw takes.
inline constexpr std::size_t kMaxDrawBindings = 32;

// A value under a name (the scene's tile maps have their own NamedValue).
template <class T>
struct NamedRenderValue {
    InternedString name;
    T value;
};

// Exactly N named values sorted by the hash of their names; equal hashes
// keep their given order. Equal hash means equal name.
template <class T, std::size_t N>
class NamedValuesContainer {
public:
    static NamedValuesContainer from(std::array<NamedRenderValue<T>, N> values) {
        for (std::size_t i = 1; i < N; ++i)
            for (std::size_t j = i; j > 0 && values[j - 1].name.hash() > values[j].name.hash(); --j)
                std::swap(values[j - 1], values[j]);
        NamedValuesContainer c;
        c.values_ = std::move(values);
        return c;
    }
    std::span<const NamedRenderValue<T>> values() const { return values_; }
    const T* get(const InternedString& name) const { return find_named(values(), name); }

private:
    std::array<NamedRenderValue<T>, N> values_;
};

// Binary search of values sorted by name hash.
template <class T>
const T* find_named(std::span<const NamedRenderValue<T>> values, const InternedString& name) {
    const std::uint64_t hash = name.hash();
    std::size_t lo = 0, hi = values.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (values[mid].name.hash() < hash) lo = mid + 1;
        else hi = mid;
    }
    return lo < values.size() && values[lo].name.hash() == hash ? &values[lo].value : nullptr;
}

// What a draw binds to one resource, borrowed for the draw.
struct GpuResourceBinding {
    struct TextureBinding {
        const std::shared_ptr<BackendTexture>* texture;
        const std::shared_ptr<BackendSampler>* sampler;
    };
    struct PropertyGroupBinding {
        std::span<const NamedRenderValue<const MaterialValue*>> values;
    };
    std::variant<TextureBinding, PropertyGroupBinding> value;

    static GpuResourceBinding texture(const std::shared_ptr<BackendTexture>& texture,
                                      const std::shared_ptr<BackendSampler>& sampler) {
        return {TextureBinding{&texture, &sampler}};
    }
    static GpuResourceBinding property_group(std::span<const NamedRenderValue<const MaterialValue*>> values) {
        return {PropertyGroupBinding{values}};
    }
};

// The values a built-in pass supplies for one property group.
template <std::size_t N>
using PropertyGroup = NamedValuesContainer<const MaterialValue*, N>;
// Everything one draw of a built-in pass binds by name.
template <std::size_t N>
using RenderMaterial = NamedValuesContainer<GpuResourceBinding, N>;

struct RenderPassData {
    std::shared_ptr<BackendProgram> program;
    DrawState draw_params;
};

class RenderPassContainer {
public:
    // One program per pass, named "<shader>_<pass>"; a later pass of the
    // same name replaces an earlier one. A shader with more than 32
    // resources, or a property group whose block does not fit below a
    // uniform page of this back end, is refused. Type mismatches of a draw
    // are logged at most once a second per property, by `clock`.
    static GraphicsResult<std::shared_ptr<RenderPassContainer>> create(GraphicsBackend& backend,
                                                                       const ShaderDefinition& shader,
                                                                       Clock& clock = system_clock());
    // Parses a definition text, then as create.
    static GraphicsResult<std::shared_ptr<RenderPassContainer>> from_str(GraphicsBackend& backend,
                                                                         std::string_view text,
                                                                         Clock& clock = system_clock());

    // Binds every resource of the shader that is not reserved ("quarn_")
    // from the material by name (a property group left out packs the
    // definition's defaults) and draws the pass.
    template <std::size_t N>
    GraphicsResult<DrawCounters> run_pass(const InternedString& pass_name, BackendFrameBuffer& frame_buffer,
                                          BackendGeometryBuffer& geometry, Rect viewport,
                                          const RenderMaterial<N>& material, UniformBufferCache& uniform_buffers,
                                          DrawRange range, const std::optional<DrawState>& state_override) const {
        return run_pass_sorted(pass_name, frame_buffer, geometry, viewport, material.values(), uniform_buffers, range,
                               state_override, std::nullopt);
    }
    // As run_pass, drawing the geometry `instances` times in one draw.
    template <std::size_t N>
    GraphicsResult<DrawCounters> run_pass_instanced(std::size_t instances, const InternedString& pass_name,
                                                    BackendFrameBuffer& frame_buffer, BackendGeometryBuffer& geometry,
                                                    Rect viewport, const RenderMaterial<N>& material,
                                                    UniformBufferCache& uniform_buffers, DrawRange range) const {
        return run_pass_sorted(pass_name, frame_buffer, geometry, viewport, material.values(), uniform_buffers, range,
                               std::nullopt, instances);
    }

    const RenderPassData* pass(const InternedString& name) const;
    // The pass with the 2D textures of the resources in `placeholders` (bit
    // i: resources()[i]) read as their one texel, made on first use; the
    // pass itself when its text samples none of them, and also when the
    // variant does not compile (logged once). Null when there is no such
    // pass.
    const RenderPassData* pass_reading_placeholders(GraphicsBackend& backend, const InternedString& name,
                                                    std::uint32_t placeholders) const;
    std::span<const ShaderResourceSpec> resources() const { return resources_; }
    std::size_t pass_count() const { return passes_.size(); }

    RenderPassContainer(std::unordered_map<InternedString, RenderPassData> passes,
                        std::vector<ShaderResourceSpec> resources, Clock& clock, std::string shader_name = {},
                        std::vector<ShaderPass> sources = {});

private:
    GraphicsResult<DrawCounters> run_pass_sorted(const InternedString& pass_name, BackendFrameBuffer& frame_buffer,
                                                 BackendGeometryBuffer& geometry, Rect viewport,
                                                 std::span<const NamedRenderValue<GpuResourceBinding>> material,
                                                 UniformBufferCache& uniform_buffers, DrawRange range,
                                                 const std::optional<DrawState>& state_override,
                                                 std::optional<std::size_t> instances) const;

    std::unordered_map<InternedString, RenderPassData> passes_;
    std::vector<ShaderResourceSpec> resources_;
    std::string shader_name_;
    // The pass texts, for the variants; empty for containers made by hand.
    std::vector<ShaderPass> sources_;
    // By pass name hash and placeholder mask; a null program marks a pass
    // drawn as it is.
    mutable std::map<std::pair<std::uint64_t, std::uint32_t>, RenderPassData> variants_;
    // Reused by every draw; the draw is not re-entrant.
    mutable GpuBindingGroup bindings_;
    mutable LogThrottle mismatch_log_;
};

}  // namespace quarn
