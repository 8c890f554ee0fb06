#pragma once
// The sound engine's error values.
#include <string>
#include <variant>

namespace quarn_sound {

// An error of the audio file decoding library, with its own text.
struct DecoderError {
    std::string message;

    const std::string& to_string() const { return message; }
    std::string debug_text() const;
};

enum class SoundErrorKind {
    Io,
    NoBackend,
    FailedToInitializeDevice,
    InvalidHeader,
    UnsupportedFormat,
    PoisonedMutex,
    MathError,
    StreamingBufferAlreadyInUse,
    DecoderError,
    BufferFailedToLoad,
    BufferIsNotLoaded,
};

struct SoundError {
    SoundErrorKind kind{};
    // Only the io, device, math and decoder kinds carry a cause; a decoder
    // error is kept as its debug text.
    std::string cause;

    static SoundError of(SoundErrorKind kind) { return SoundError{kind, {}}; }
    static SoundError io(std::string text) { return SoundError{SoundErrorKind::Io, std::move(text)}; }
    static SoundError decoder(const DecoderError& error) {
        return SoundError{SoundErrorKind::DecoderError, error.debug_text()};
    }

    std::string to_string() const;
    // The kind's name, with the cause in parentheses where it has one.
    std::string debug_text() const;
};

// Why a sound buffer could not be made. Io carries the file access's error
// text.
struct SoundBufferResourceLoadError {
    struct UnsupportedFormat {};
    struct Io {
        std::string message;
    };
    struct DataSourceError {};
    std::variant<UnsupportedFormat, Io, DataSourceError, SoundError> value;

    std::string debug_text() const;
};

}  // namespace quarn_sound
