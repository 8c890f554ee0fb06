#pragma once
// Where sound data comes from: a file of the resource hub, bytes in memory,
// ready raw samples or an outside raw sample stream. File and memory sources
// are byte streams for the decoder; the raw ones never are.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/platform/file.hpp"
#include "sound/error.hpp"

namespace quarn {
class ResourceIo;
}

namespace quarn_sound {

// An endless or externally fed sample stream (remote voice, for one): an
// iterator over interleaved samples with its own format and seeking.
class RawStreamingDataSource {
public:
    virtual ~RawStreamingDataSource() = default;
    // The next interleaved sample; none at the end of the stream.
    virtual std::optional<float> next() = 0;
    virtual std::string debug_text() const = 0;
    virtual std::size_t sample_rate() const = 0;
    virtual std::size_t channel_count() const = 0;
    virtual std::expected<void, SoundError> rewind() = 0;
    virtual std::expected<void, SoundError> time_seek(std::chrono::nanoseconds time) = 0;
    // Frames per channel; an endless stream reports a large value.
    virtual std::size_t channel_duration_in_samples() const = 0;
};

enum class SeekFrom { Start, End, Current };

class DataSource {
public:
    struct File {
        std::filesystem::path path;
        std::unique_ptr<std::istream> reader;
    };
    struct Memory {
        std::vector<std::uint8_t> bytes;
        std::uint64_t position = 0;
    };
    struct Raw {
        std::size_t sample_rate = 0;
        std::size_t channel_count = 0;
        std::vector<float> samples;
    };
    struct RawStreaming {
        std::unique_ptr<RawStreamingDataSource> stream;
    };
    using Variant = std::variant<File, Memory, Raw, RawStreaming>;

    explicit DataSource(Variant value) : value_(std::move(value)) {}

    // Opens the file through the hub's file access.
    static std::expected<DataSource, quarn::FileError> from_file(const std::filesystem::path& path,
                                                                 quarn::ResourceIo& io);
    static DataSource from_memory(std::vector<std::uint8_t> bytes) { return DataSource(Memory{std::move(bytes), 0}); }
    static DataSource raw(std::size_t sample_rate, std::size_t channel_count, std::vector<float> samples) {
        return DataSource(Raw{sample_rate, channel_count, std::move(samples)});
    }
    static DataSource raw_streaming(std::unique_ptr<RawStreamingDataSource> stream) {
        return DataSource(RawStreaming{std::move(stream)});
    }

    Variant& value() { return value_; }
    const Variant& value() const { return value_; }

    // Byte stream operations. Reading or seeking a raw source is a broken
    // invariant and stops the program.
    std::size_t read(void* out, std::size_t n);
    // The new position from the start, or the error's text.
    std::expected<std::uint64_t, std::string> seek(std::int64_t offset, SeekFrom from);
    bool is_seekable() const;
    std::optional<std::uint64_t> byte_length();

private:
    Variant value_;
};

}  // namespace quarn_sound
