/*
 * Turns a sound file into a sound buffer resource. Loading settles the import options first, opens
 * the file as a data source, then hands that source to one of the two buffer factories. A failure
 * at the source or in the factory comes back as a load error.
 */
#include "sound/buffer/sound_buffer_loader.hpp"

#include "foundation/log/log.hpp"
#include "foundation/resource/import_options.hpp"
#include "sound/buffer/sound_buffer.hpp"

namespace quarn_sound {

quarn::Uuid SoundBufferLoader::data_type_uuid() const { return SoundBuffer::static_type_uuid(); }

std::unique_ptr<quarn::ImportOptions> SoundBufferLoader::try_load_import_settings(const std::filesystem::path& path,
                                                                                  quarn::ResourceIo& io) const {
    return quarn::load_import_options_box<SoundBufferImportOptions>(path, io);
}

std::unique_ptr<quarn::ImportOptions> SoundBufferLoader::default_import_options() const {
    return std::make_unique<quarn::ImportOptionsOf<SoundBufferImportOptions>>(SoundBufferImportOptions{});
}

quarn::ResourceLoadResult SoundBufferLoader::load(const quarn::ResourceLoadContext& context) const {
    // The options stored for this path win; the loader's own defaults fill in when none can be
    // read.
    const SoundBufferImportOptions options =
        quarn::read_import_options<SoundBufferImportOptions>(context.path, *context.io)
            .value_or(default_import_options_);
    auto source = DataSource::from_file(context.path, *context.io);
    if (!source) return std::unexpected(quarn::LoadError::message(source.error().message));

    // Stays null when the factory fails, and that null is the one failure test for both branches
    // below.
    std::unique_ptr<SoundBuffer> buffer;
    std::string cause;
    if (options.stream) {
        auto streaming = StreamingBuffer::create(std::move(*source));
        if (streaming) buffer = std::make_unique<SoundBuffer>(std::move(*streaming));
        else cause = streaming.error().debug_text();
    } else {
        auto generic = GenericBuffer::create(std::move(*source));
        if (generic) buffer = std::make_unique<SoundBuffer>(std::move(*generic));
        else cause = generic.error().debug_text();
    }
    if (!buffer) {
        // The detailed cause goes to the log at debug level; the caller gets only the general
        // message.
        quarn::log::debug("quarn_sound::buffer::loader", "{}: {}", context.path.string(), cause);
        return std::unexpected(quarn::LoadError::message("Invalid data source."));
    }
    return buffer;
}

}  // namespace quarn_sound
