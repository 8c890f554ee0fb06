#pragma once
// The sound engine's error value.
#include <string>

namespace quarn_sound {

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
    // Only the io, device, math and decoder kinds carry a cause.
    std::string cause;

    std::string to_string() const;
    // The kind's name, with the cause in parentheses where it has one.
    std::string debug_text() const;
};

}  // namespace quarn_sound
