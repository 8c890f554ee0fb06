#pragma once
// The sound-buffer resource: a generic (whole sound) or streaming buffer.
#include <chrono>
#include <expected>
#include <variant>

#include "foundation/resource/resource_handle.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/buffer/streaming_buffer.hpp"

namespace quarn_sound {

class SoundBuffer final : public quarn::ResourceData {
public:
    using Variant = std::variant<GenericBuffer, StreamingBuffer>;

    SoundBuffer() = default;
    explicit SoundBuffer(GenericBuffer generic) : value_(std::move(generic)) {}
    explicit SoundBuffer(StreamingBuffer streaming) : value_(std::move(streaming)) {}
    SoundBuffer(SoundBuffer&&) noexcept = default;
    SoundBuffer& operator=(SoundBuffer&&) noexcept = default;

    static quarn::Uuid static_type_uuid();
    quarn::Uuid type_uuid() const override { return static_type_uuid(); }
    // A streaming copy gets the Null source and no user: its stream cannot
    // be shared.
    std::unique_ptr<quarn::ResourceData> clone_box() const override;
    void describe_fields(quarn::Describer& d) override;
    // Region {"Id" (0 generic, 1 streaming), "0"}: no samples are stored;
    // reading gives an empty buffer of the stored kind.
    quarn::VisitResult visit(std::string_view name, quarn::FieldVisitor& v) override;

    // The generic part (a streaming buffer's current block and format).
    GenericBuffer& generic() { return streaming() ? streaming()->generic : std::get<GenericBuffer>(value_); }
    const GenericBuffer& generic() const {
        return streaming() ? streaming()->generic : std::get<GenericBuffer>(value_);
    }
    StreamingBuffer* streaming() { return std::get_if<StreamingBuffer>(&value_); }
    const StreamingBuffer* streaming() const { return std::get_if<StreamingBuffer>(&value_); }
    std::chrono::nanoseconds duration() const { return generic().duration(); }
    std::string debug_text() const;

private:
    Variant value_;
};

using SoundBufferResource = quarn::ResourceHandle<SoundBuffer>;

// A new embedded, loaded resource holding a generic buffer of the source.
std::expected<SoundBufferResource, SoundBufferResourceLoadError> new_generic(DataSource source);

}  // namespace quarn_sound
