/*
 * Decodes sound through libsndfile, which reaches the bytes by callbacks into a DataSource.
 * Creation opens the source, checks the header, settles the length and decodes a first packet;
 * next_sample then hands out samples and fetches further packets through samples. The packet and
 * its read position are shared by next_sample, take_packet and time_seek, and a successful seek
 * drops them so that no sample from the old place is heard.
 */
#include "sound/decoder/decoder.hpp"

#include <sndfile.h>

#include <fmt/core.h>

#include <cmath>
#include <span>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn_sound {

namespace {

DataSource& source_of(void* user) { return *static_cast<DataSource*>(user); }

// An unknown length is passed to the library as -1, as are failed positions in the two callbacks
// for seek and tell.
sf_count_t vio_length(void* user) {
    auto length = source_of(user).byte_length();
    return length ? sf_count_t(*length) : -1;
}
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    const SeekFrom from = whence == SEEK_SET ? SeekFrom::Start : whence == SEEK_END ? SeekFrom::End : SeekFrom::Current;
    auto pos = source_of(user).seek(offset, from);
    return pos ? sf_count_t(*pos) : -1;
}
sf_count_t vio_read(void* out, sf_count_t count, void* user) {
    if (count <= 0) return 0;
    return sf_count_t(source_of(user).read(out, std::size_t(count)));
}
// The source is opened with SFM_READ only, so there is nothing to write.
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) {
    auto pos = source_of(user).seek(0, SeekFrom::Current);
    return pos ? sf_count_t(*pos) : -1;
}

SF_VIRTUAL_IO virtual_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = &vio_length;
    io.seek = &vio_seek;
    io.read = &vio_read;
    io.write = &vio_write;
    io.tell = &vio_tell;
    return io;
}

// A null file asks the library for the error of the last failed open, which has no handle to carry
// it.
DecoderError library_error(SNDFILE* file) { return DecoderError{sf_strerror(file)}; }

// Replaces non-finite samples by 0 and clamps the rest; the number mended.
std::size_t mend_samples(std::span<float> samples) {
    std::size_t mended = 0;
    for (float& x : samples) {
        // Written so that NaN fails the comparison and is mended too. A sample of 100 becomes 64
        // and -100 becomes -64, while NaN and both infinities become 0.
        if (std::abs(x) <= kMaxSampleMagnitude) [[likely]]
            continue;
        x = std::isfinite(x) ? std::copysign(kMaxSampleMagnitude, x) : 0.0f;
        ++mended;
    }
    return mended;
}

std::string source_name(const DataSource& source) {
    if (const auto* file = std::get_if<DataSource::File>(&source.value())) return file->path.string();
    return "<memory>";
}

// Whether the library's frame count is a length: not its "unknown"
// (SF_COUNT_MAX) nor negative, and within what the source's bytes can hold.
bool holdable_length(sf_count_t frames, std::optional<std::uint64_t> bytes) {
    if (frames < 0 || frames == SF_COUNT_MAX) return false;
    // Dividing the frames avoids the overflow that multiplying the bytes could bring. The division
    // rounds down, so 10 bytes admit up to 720,895 frames, just under 11 times the limit.
    return !bytes || std::uint64_t(frames) / kMaxFramesPerByte <= *bytes;
}

// The frames of the whole stream, decoded once, then back at the start. A
// read error ends the count like the end of the stream; more frames than the
// bytes can hold refuse the file.
std::expected<std::size_t, SoundError> count_frames(SNDFILE* file, std::size_t channels,
                                                    std::optional<std::uint64_t> bytes) {
    std::vector<float> scratch(kPacketFrames * channels);
    std::uint64_t frames = 0;
    for (sf_count_t n; (n = sf_readf_float(file, scratch.data(), sf_count_t(kPacketFrames))) > 0;) {
        frames += std::uint64_t(n);
        // Tested inside the loop, so a stream that keeps yielding frames is given up early instead
        // of being decoded without end.
        if (bytes && frames / kMaxFramesPerByte > *bytes)
            return std::unexpected(SoundError::decoder(DecoderError{"more frames than the file's bytes can hold"}));
    }
    if (sf_seek(file, 0, SEEK_SET) < 0) return std::unexpected(SoundError::decoder(library_error(file)));
    return std::size_t(frames);
}

}  // namespace

std::optional<std::string> format_hint(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // The ".." test is needed because its last dot is at index 1. So ".ogg" gives none, "a.b.ogg"
    // gives "ogg" and "a." gives an empty hint.
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

struct Decoder::Impl {
    // Boxed so that the library's callbacks keep a fixed address.
    std::unique_ptr<DataSource> source;
    SNDFILE* file = nullptr;
    std::vector<float> packet;
    // Index of the next sample in the packet, counted in single interleaved samples, not frames.
    std::size_t packet_pos = 0;
    std::size_t channel_count = 0;
    std::size_t sample_rate = 0;
    // Frames per channel; also the furthest frame time_seek will go to.
    std::size_t channel_duration_in_samples = 0;
    std::string name;
    bool warned_mended = false;

    // The body runs before the members are destroyed, so the library closes while the source its
    // callbacks use still exists.
    ~Impl() {
        if (file) sf_close(file);
    }
};

// These members are defined here because unique_ptr needs the complete Impl to destroy it.
Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

std::expected<Decoder, SoundError> Decoder::create(DataSource source) {
    auto impl = std::make_unique<Impl>();
    impl->name = source_name(source);
    impl->source = std::make_unique<DataSource>(std::move(source));
    // A raw source stops the program here, before the library is involved.
    if (auto pos = impl->source->seek(0, SeekFrom::Current); !pos) return std::unexpected(SoundError::io(pos.error()));

    SF_INFO info{};
    SF_VIRTUAL_IO io = virtual_io();
    impl->file = sf_open_virtual(&io, SFM_READ, &info, impl->source.get());
    if (!impl->file) return std::unexpected(SoundError::decoder(library_error(nullptr)));
    if (info.channels <= 0 || info.samplerate <= 0)
        return std::unexpected(SoundError::of(SoundErrorKind::InvalidHeader));
    // Must come before any packet is allocated, since buffer sizes are multiplied by the channel
    // count.
    if (std::size_t(info.channels) > kMaxDecoderChannels || std::size_t(info.samplerate) > kMaxDecoderSampleRate)
        return std::unexpected(SoundError::of(SoundErrorKind::UnsupportedFormat));
    impl->channel_count = std::size_t(info.channels);
    impl->sample_rate = std::size_t(info.samplerate);
    const std::optional<std::uint64_t> bytes = impl->source->byte_length();
    if (holdable_length(info.frames, bytes)) {
        impl->channel_duration_in_samples = std::size_t(info.frames);
    } else {
        // Taken as the length, such a count lets a seek run far past the real
        // end, where the library searches for good.
        auto counted = count_frames(impl->file, impl->channel_count, bytes);
        if (!counted) return std::unexpected(std::move(counted).error());
        quarn::log::warn("quarn_sound::decoder",
                         "{}: the file gives no usable length ({} frames in {} bytes); {} frames decoded", impl->name,
                         std::int64_t(info.frames), bytes ? fmt::format("{}", *bytes) : "unknown", *counted);
        impl->channel_duration_in_samples = *counted;
    }

    Decoder decoder(std::move(impl));
    // A stream without a single frame fails here with "end of stream", so a created decoder starts
    // with a packet that has samples.
    auto first = decoder.samples();
    if (!first) return std::unexpected(std::move(first).error());
    decoder.impl_->packet = std::move(*first);
    return decoder;
}

// Reads on from the library's position and leaves the stored packet alone. A caller mixing this
// with next_sample should call take_packet first, or the samples left there come out after later
// ones.
std::expected<std::vector<float>, SoundError> Decoder::samples() {
    Impl& d = *impl_;
    std::vector<float> out(kPacketFrames * d.channel_count);
    const sf_count_t frames = sf_readf_float(d.file, out.data(), sf_count_t(kPacketFrames));
    if (frames <= 0) {
        // Zero frames can mean the end or a failure; only the library's error state tells them
        // apart.
        if (sf_error(d.file) != SF_ERR_NO_ERROR) return std::unexpected(SoundError::decoder(library_error(d.file)));
        return std::unexpected(SoundError::decoder(DecoderError{"end of stream"}));
    }
    // The last packet is usually short: 300 stereo frames leave 600 samples.
    out.resize(std::size_t(frames) * d.channel_count);
    if (const std::size_t mended = mend_samples(out); mended != 0 && !d.warned_mended) {
        d.warned_mended = true;
        quarn::log::warn("quarn_sound::decoder",
                         "{}: {} samples of a packet were not finite or beyond ±{}; they play as 0 or clamped",
                         d.name, mended, kMaxSampleMagnitude);
    }
    return out;
}

std::optional<float> Decoder::next_sample() {
    Impl& d = *impl_;
    while (d.packet_pos >= d.packet.size()) {
        auto next = samples();
        // The used-up packet and its position stay as they are, so a later call tries to decode
        // again.
        if (!next || next->empty()) return std::nullopt;
        d.packet = std::move(*next);
        d.packet_pos = 0;
    }
    return d.packet[d.packet_pos++];
}

std::vector<float> Decoder::take_packet() {
    Impl& d = *impl_;
    std::vector<float> rest;
    // An untouched packet is moved out whole; otherwise only the unread tail is copied. No new
    // packet is decoded, so the result may be empty.
    if (d.packet_pos == 0) rest = std::move(d.packet);
    else rest.assign(d.packet.begin() + std::ptrdiff_t(std::min(d.packet_pos, d.packet.size())), d.packet.end());
    d.packet.clear();
    d.packet_pos = 0;
    return rest;
}

std::expected<void, DecoderError> Decoder::time_seek(std::chrono::nanoseconds time) {
    Impl& d = *impl_;
    const auto ns = std::max<std::int64_t>(0, time.count());
    // Whole seconds plus the fraction, so long sounds keep frame accuracy.
    const std::int64_t seconds = ns / 1'000'000'000;
    const std::int64_t rest = ns % 1'000'000'000;
    // At 44,100 Hz, 2.5 s gives 88,200 plus 22,050, frame 110,250. With the rate capped, the
    // product in the fraction stays below 2^53, so a double holds it exactly.
    const auto frame = sf_count_t(seconds) * sf_count_t(d.sample_rate) +
                       sf_count_t(std::floor(double(rest) * double(d.sample_rate) / 1e9));
    // Past the known end the library may search without end.
    const auto clamped = std::min(frame, sf_count_t(d.channel_duration_in_samples));
    // On failure the current packet is kept; it is dropped only once the library has moved.
    if (sf_seek(d.file, clamped, SEEK_SET) < 0) return std::unexpected(library_error(d.file));
    d.packet.clear();
    d.packet_pos = 0;
    return {};
}

std::size_t Decoder::channel_count() const { return impl_->channel_count; }
std::size_t Decoder::sample_rate() const { return impl_->sample_rate; }
std::size_t Decoder::channel_duration_in_samples() const { return impl_->channel_duration_in_samples; }

std::string Decoder::debug_text() const {
    return fmt::format("Decoder {{ channel_count: {}, sample_rate: {}, channel_duration_in_samples: {} }}",
                       impl_->channel_count, impl_->sample_rate, impl_->channel_duration_in_samples);
}

}  // namespace quarn_sound
