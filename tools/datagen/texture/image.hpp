#pragma once
// Procedural RGBA images and their PNG encoding. Everything is computed from
// integer hashes, so the same call gives the same bytes on every run.
#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace datagen {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // row-major, top row first

    Image(int w, int h);
    void set(int x, int y, glm::vec4 colour);  // components in [0, 1]
    // Fills every texel from a function of its centre in [0, 1) x [0, 1).
    void fill(const std::function<glm::vec4(float u, float v)>& texel);
};

// Lossless PNG of the image (4 channels).
std::vector<std::uint8_t> encode_png(const Image& image);

// Tileable value noise in [0, 1]: `period` lattice cells across the unit
// square, wrapped, so the texture repeats without a seam.
float value_noise(float u, float v, int period, std::uint32_t seed);
// Anisotropic form: different cell counts across u and v (streaks).
float value_noise(float u, float v, int period_u, int period_v, std::uint32_t seed);
// Several octaves of value_noise, weights halving, result in [0, 1].
float fractal_noise(float u, float v, int period, int octaves, std::uint32_t seed);
// Hash of a lattice point to [0, 1].
float hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed);

}  // namespace datagen
