/*
 * Puts the engine's errors into words in two styles: to_string() gives a sentence, debug_text()
 * the kind's name with its details in parentheses. Debug texts nest, as a decoder error's becomes
 * the cause of a SoundError, whose own text is wrapped again by SoundBufferResourceLoadError.
 */
#include "sound/error.hpp"

#include <fmt/core.h>

namespace quarn_sound {

// {:?} puts the message in quotes and escapes quotes and line breaks inside it, so it stays on one
// line.
std::string DecoderError::debug_text() const { return fmt::format("SndFile({:?})", message); }

std::string SoundError::to_string() const {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a text.
    switch (kind) {
        case SoundErrorKind::Io: return "io error: " + cause;
        case SoundErrorKind::NoBackend: return "no backend implemented for current platform";
        case SoundErrorKind::FailedToInitializeDevice: return "failed to initialize device. reason: " + cause;
        case SoundErrorKind::InvalidHeader: return "invalid header of sound file";
        case SoundErrorKind::UnsupportedFormat: return "unsupported format of sound file";
        case SoundErrorKind::PoisonedMutex: return "attempt to use poisoned mutex";
        case SoundErrorKind::MathError: return "math error has occurred. reason: " + cause;
        case SoundErrorKind::StreamingBufferAlreadyInUse: return "streaming buffer in already in use";
        case SoundErrorKind::DecoderError: return "internal decoder error: " + cause;
        case SoundErrorKind::BufferFailedToLoad: return "a buffer failed to load";
        case SoundErrorKind::BufferIsNotLoaded: return "a buffer is not loaded yet";
    }
    // Reached only by a value outside the enumerators.
    return "unknown sound error";
}

std::string SoundError::debug_text() const {
    switch (kind) {
        case SoundErrorKind::Io: return fmt::format("Io({:?})", cause);
        case SoundErrorKind::NoBackend: return "NoBackend";
        case SoundErrorKind::FailedToInitializeDevice: return fmt::format("FailedToInitializeDevice({:?})", cause);
        case SoundErrorKind::InvalidHeader: return "InvalidHeader";
        case SoundErrorKind::UnsupportedFormat: return "UnsupportedFormat";
        case SoundErrorKind::PoisonedMutex: return "PoisonedMutex";
        case SoundErrorKind::MathError: return fmt::format("MathError({:?})", cause);
        case SoundErrorKind::StreamingBufferAlreadyInUse: return "StreamingBufferAlreadyInUse";
        // Plain {} here, because SoundError::decoder() stores a cause that is already debug text;
        // {:?} would quote it twice. The result reads DecoderError(SndFile("...")).
        case SoundErrorKind::DecoderError: return fmt::format("DecoderError({})", cause);
        case SoundErrorKind::BufferFailedToLoad: return "BufferFailedToLoad";
        case SoundErrorKind::BufferIsNotLoaded: return "BufferIsNotLoaded";
    }
    return "Unknown";
}

std::string SoundBufferResourceLoadError::debug_text() const {
    // One overload per alternative: std::visit does not compile if a new alternative of `value`
    // has none.
    struct Text {
        std::string operator()(const UnsupportedFormat&) const { return "UnsupportedFormat"; }
        std::string operator()(const Io& e) const { return fmt::format("Io({:?})", e.message); }
        std::string operator()(const DataSourceError&) const { return "DataSourceError"; }
        // An io error with cause x comes out as SoundError(Io("x")).
        std::string operator()(const SoundError& e) const { return "SoundError(" + e.debug_text() + ")"; }
    };
    return std::visit(Text{}, value);
}

}  // namespace quarn_sound
