#include "sound/hrir_resource.hpp"

#include <new>

namespace quarn_sound {

quarn::Uuid HrirSphereResourceData::static_type_uuid() {
    static const quarn::Uuid id = quarn::Uuid::from_literal("c92a0fa3-0ed3-49a9-be44-8f06271c6be2");
    return id;
}

std::unique_ptr<quarn::ResourceData> HrirSphereResourceData::clone_box() const {
    return std::make_unique<HrirSphereResourceData>(*this);
}

// The sphere is library data without reflected fields.
void HrirSphereResourceData::describe_fields(quarn::Describer& d) { d.type("HrirSphereResourceData"); }

quarn::ResourceLoadResult HrirSphereLoader::load(const quarn::ResourceLoadContext& context) const {
    auto file = context.io->open_file(context.path);
    if (!file) return std::unexpected(quarn::LoadError::message(file.error().message));
    std::expected<hrtf::HrirSphere, hrtf::HrtfError> sphere;
    try {
        sphere = hrtf::read_sphere(**file, kEngineSampleRate);
    } catch (const std::bad_alloc&) {
        // The file's counts are bounded before allocating; this is the
        // process being short of memory, which refuses the file, not the game.
        sphere = std::unexpected(hrtf::HrtfError{hrtf::HrtfError::IoError{"out of memory"}});
    }
    if (!sphere) return std::unexpected(quarn::LoadError::wrap(HrtfLoadError(std::move(sphere).error())));
    return std::make_unique<HrirSphereResourceData>(std::move(*sphere));
}

}  // namespace quarn_sound
