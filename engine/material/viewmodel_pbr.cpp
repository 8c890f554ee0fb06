/*
 * Parses the embedded shader text inside the initialiser of a function-local static, so the parse
 * runs on the first call and later calls return the resource built then.
 */
#include "engine/material/viewmodel_pbr.hpp"

#include <fmt/format.h>

#include "engine/core/built_in/built_in_files.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

ShaderResource viewmodel_pbr_shader() {
    static const ShaderResource shader = [] {
        auto asset = ShaderAsset::from_buf(built_in_files::find("viewmodel_pbr.shader"));
        if (!asset)
            stop(fmt::format("ViewmodelPbr shader RON/GLSL must parse — it's compile-time embedded: {}",
                             asset.error().to_string()));
        // The fixed UUID gives the resource the same identity in every run.
        return ShaderResource::new_ok(Uuid::from_literal("4f9a2b14-7c83-4f1e-9e0a-2d3a8b6e5c11"),
                                      ResourceKind::embedded(), std::move(*asset));
    }();
    return shader;
}

}  // namespace quarn
