/*
 * Wraps either a whole decoded sound or a streaming one in a single resource type by switching on
 * the variant it holds. Copying, describing and visiting each take a branch per kind. new_generic
 * decodes first and only then builds a resource, so a failed decode yields an error and no handle.
 */
#include "sound/buffer/sound_buffer.hpp"

namespace quarn_sound {

quarn::Uuid SoundBuffer::static_type_uuid() {
    static const quarn::Uuid id = quarn::Uuid::from_literal("f6a077b7-c8ff-4473-a95b-0289441ea9d8");
    return id;
}

std::unique_ptr<quarn::ResourceData> SoundBuffer::clone_box() const {
    // The streaming variant can hold a unique_ptr and so cannot be copied; only the current block
    // and format go over.
    if (const StreamingBuffer* s = streaming()) {
        StreamingBuffer copy;
        copy.generic = s->generic;
        return std::make_unique<SoundBuffer>(std::move(copy));
    }
    return std::make_unique<SoundBuffer>(std::get<GenericBuffer>(value_));
}

void SoundBuffer::describe_fields(quarn::Describer& d) {
    d.type("SoundBuffer", quarn::meta::Doc{"Sound buffer is a data source for sound sources."});
    if (StreamingBuffer* s = streaming()) {
        d.field("generic", s->generic, quarn::meta::Transient{});
        d.field("use_count", s->use_count, quarn::meta::Transient{}, quarn::meta::ReadOnly{});
    } else {
        std::get<GenericBuffer>(value_).fields(d);
    }
}

quarn::VisitResult SoundBuffer::visit(std::string_view name, quarn::FieldVisitor& v) {
    auto region = v.enter_region(name);
    if (!region) return std::unexpected(std::move(region).error());
    std::uint32_t id = streaming() ? 1 : 0;
    QUARN_VISIT_TRY(v.value("Id", id));
    if (v.is_reading()) {
        // Refused before value_ changes, so an unknown id leaves the buffer as it was.
        if (id > 1) return std::unexpected(quarn::FieldVisitError::unknown_id("SoundBuffer", id));
        value_ = id == 0 ? Variant(GenericBuffer{}) : Variant(StreamingBuffer{});
    }
    auto payload = v.enter_region("0");
    if (!payload) return std::unexpected(std::move(payload).error());
    // When reading, this tests the kind just read, since value_ was replaced above; when writing,
    // it is still the kind held.
    if (streaming()) {
        auto generic_region = v.enter_region("Generic");
        if (!generic_region) return std::unexpected(std::move(generic_region).error());
    }
    return {};
}

std::string SoundBuffer::debug_text() const {
    if (const StreamingBuffer* s = streaming()) return "Streaming(" + s->debug_text() + ")";
    return "Generic(" + generic().debug_text() + ")";
}

std::expected<SoundBufferResource, SoundBufferResourceLoadError> new_generic(DataSource source) {
    const quarn::Uuid uuid = quarn::Uuid::new_v4();
    auto buffer = GenericBuffer::create(std::move(source));
    if (!buffer) return std::unexpected(std::move(buffer).error());
    return SoundBufferResource::new_ok(uuid, quarn::ResourceKind::embedded(), SoundBuffer(std::move(*buffer)));
}

}  // namespace quarn_sound
