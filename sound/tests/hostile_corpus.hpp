#pragma once
// Hand-made sound and sphere files for the loaders' hostile-input tests and
// benchmark: builders that state any header they are told, and the small
// valid files whose seeded damaged copies both run.
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "sound/hrtf/sphere.hpp"

namespace quarn_sound::hostile_corpus {

using Bytes = std::vector<std::uint8_t>;

inline void put_u16(Bytes& b, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

inline constexpr std::uint16_t kPcm = 1;
inline constexpr std::uint16_t kIeeeFloat = 3;

// A RIFF WAVE file with the format the arguments state, whatever its data
// really holds; `declared_data` is the data chunk's stated size.
inline Bytes wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                 const Bytes& data, std::optional<std::uint32_t> declared_data = std::nullopt) {
    Bytes b;
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    put_u32(b, std::uint32_t(36 + data.size()));
    tag("WAVE");
    tag("fmt ");
    put_u32(b, 16);
    put_u16(b, format);
    put_u16(b, channels);
    put_u32(b, rate);
    const std::uint16_t block = std::uint16_t(channels * bits / 8);
    put_u32(b, rate * block);
    put_u16(b, block);
    put_u16(b, bits);
    tag("data");
    put_u32(b, declared_data.value_or(std::uint32_t(data.size())));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Bytes float_bytes(const std::vector<float>& values) {
    Bytes b;
    for (float v : values) put_u32(b, std::bit_cast<std::uint32_t>(v));
    return b;
}

// A 16-bit stereo ramp, distinct per channel.
inline Bytes pcm16_stereo(std::size_t frames) {
    Bytes b;
    for (std::size_t k = 0; k < frames; ++k) {
        put_u16(b, std::uint16_t(std::int16_t(k * 97 % 20000 - 10000)));
        put_u16(b, std::uint16_t(std::int16_t(k * 31 % 8000 - 4000)));
    }
    return b;
}

// A mono 440 Hz tone encoded into memory in `format` (libsndfile's major
// and minor format bits).
inline Bytes encoded(int format, std::size_t frames) {
    struct Sink {
        Bytes bytes;
        sf_count_t at = 0;
    } sink;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) { return sf_count_t(static_cast<Sink*>(u)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        auto& s = *static_cast<Sink*>(u);
        s.at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.at + offset : sf_count_t(s.bytes.size()) + offset;
        return s.at;
    };
    io.read = [](void* out, sf_count_t n, void* u) {
        auto& s = *static_cast<Sink*>(u);
        const sf_count_t k = std::max<sf_count_t>(0, std::min<sf_count_t>(n, sf_count_t(s.bytes.size()) - s.at));
        std::memcpy(out, s.bytes.data() + s.at, std::size_t(k));
        s.at += k;
        return k;
    };
    io.write = [](const void* in, sf_count_t n, void* u) {
        auto& s = *static_cast<Sink*>(u);
        if (s.bytes.size() < std::size_t(s.at + n)) s.bytes.resize(std::size_t(s.at + n));
        std::memcpy(s.bytes.data() + s.at, in, std::size_t(n));
        s.at += n;
        return n;
    };
    io.tell = [](void* u) { return static_cast<Sink*>(u)->at; };
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!f) return {};
    std::vector<float> tone(frames);
    for (std::size_t k = 0; k < frames; ++k)
        tone[k] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(k) / 44'100.0));
    sf_writef_float(f, tone.data(), sf_count_t(frames));
    sf_close(f);
    return sink.bytes;
}

inline Bytes vorbis(std::size_t frames) { return encoded(SF_FORMAT_OGG | SF_FORMAT_VORBIS, frames); }
inline Bytes flac(std::size_t frames) { return encoded(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, frames); }

// The FLAC file with the total frame count of its stream information (36
// bits at byte 21, which the decoding library trusts as the length) set to
// `frames`; 0 states an unknown length.
inline Bytes with_flac_total(Bytes flac, std::uint64_t frames) {
    constexpr std::size_t kAt = 18;  // "fLaC", block header, block and frame sizes
    constexpr std::uint64_t kMask = (std::uint64_t{1} << 36) - 1;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | flac[kAt + i];
    v = (v & ~kMask) | (frames & kMask);
    for (std::size_t i = 0; i < 8; ++i) flac[kAt + i] = std::uint8_t(v >> (56 - 8 * i));
    return flac;
}

// The seeded damage runs: which files, how many copies of each, and where
// their counts live.
inline constexpr std::uint32_t kMutationSeed = 90;
inline constexpr int kSoundInputsPerBase = 1000;
inline constexpr std::size_t kSoundHeaderBytes = 64;
inline constexpr int kSphereInputsPerBase = 1500;
inline constexpr std::size_t kSphereHeaderBytes = 20;

inline std::vector<Bytes> sound_bases() {
    return {wav(kPcm, 2, 22'050, 16, pcm16_stereo(300)),
            wav(kIeeeFloat, 1, 44'100, 32, float_bytes({0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 0.0f, 0.125f, 0.75f})),
            vorbis(2000), flac(300)};
}

// Six points on the axes, eight faces, responses of 32 taps.
inline hrtf::HrirSphere octahedron(std::uint32_t rate) {
    hrtf::HrirSphere s;
    s.sample_rate = rate;
    s.length = 32;
    const glm::vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (std::size_t p = 0; p < 6; ++p) {
        hrtf::HrirPoint point{axes[p], std::vector<float>(32, 0.0f), std::vector<float>(32, 0.0f)};
        point.left[2 + p] = 0.75f;
        point.right[3 + p] = -0.5f;
        point.left[10] = 0.125f;
        s.points.push_back(point);
    }
    for (std::uint32_t x : {0u, 1u})
        for (std::uint32_t y : {2u, 3u})
            for (std::uint32_t z : {4u, 5u}) s.triangles.push_back({x, y, z});
    return s;
}

inline std::vector<Bytes> sphere_bases() {
    return {hrtf::write_sphere(octahedron(44'100)), hrtf::write_sphere(octahedron(48'000))};
}

}  // namespace quarn_sound::hostile_corpus
