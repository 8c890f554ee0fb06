// Exact pixel-area coverage for the axis-aligned shapes, a one-pixel distance
// ramp for the diagonals and circles, all in f32 so every image is fixed to
// the byte.
#include "client/ui/crosshair_raster.hpp"

#include <algorithm>
#include <cmath>

namespace client::crosshair {

namespace {

// NaN gives the lower bound.
float clamp_to(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v < hi ? v : hi;
}

// Length of the pixel [cell, cell + 1) that lies within [lo, hi]: cell 3 against 3.25..10 gives
// 0.75. Without contact the difference is negative and becomes 0.
float overlap(float cell, float lo, float hi) { return std::max(std::min(cell + 1.0f, hi) - std::max(cell, lo), 0.0f); }

struct Box {
    float x0, x1, y0, y1;
};

// Signed distance from the band's nearer edge, turned into a ramp one pixel wide. With radius 16
// and half width 0.75, r = 16 gives 1 and r = 17 gives 0.25.
float ring_coverage(float r, float radius, float half_width) {
    return clamp_to(0.5f - std::max((radius - half_width) - r, r - (radius + half_width)), 0.0f, 1.0f);
}

// Truncates rather than rounds: 0.5 becomes 127. The clamp comes before the cast because
// converting an out-of-range float is undefined.
std::uint8_t to_byte(float v) { return std::uint8_t(clamp_to(v * 255.0f, 0.0f, 255.0f)); }

}  // namespace

// Works in three passes: coverage of the centre shapes and of the spread ring, then the outline
// grown from the centre shapes, then blending into bytes. Colours come out premultiplied by alpha.
std::vector<std::uint8_t> rasterize(const CrosshairConfig& style, float expansion,
                                    const std::optional<SpreadRing>& spread, float center_alpha,
                                    std::optional<std::uint32_t> fixed_size) {
    const CrosshairConfig c = drawable(style);
    if (!std::isfinite(expansion)) expansion = 0.0f;
    const float spread_radius = spread && std::isfinite(spread->radius_px) ? spread->radius_px : 0.0f;
    // The cap holds for a fixed size too, and so bounds every buffer below.
    const std::uint32_t side = std::min(fixed_size.value_or(side_length(c, expansion, spread)), MAX_SIDE);
    const std::size_t n = std::size_t(side) * side;

    // Expansion moves the arms outwards without making them longer.
    const float g = c.gap + expansion * c.expand_max;
    const float len = c.arm_length;
    const float ht = std::max(c.arm_thickness, 0.5f) * 0.5f;
    const float hd = std::max(c.dot_size, 1.0f) * 0.5f;
    const float hr = std::max(c.ring_thickness, 0.5f) * 0.5f;
    const float hs = std::max(c.spread_ring_thickness, 0.5f) * 0.5f;
    // Beyond a few pixels an outline only costs time; the editor stops at 4.
    const float ow = c.outline ? std::min(std::max(c.outline_thickness, 0.5f), 8.0f) : 0.0f;
    // Integer halving puts the centre on a pixel corner: for side 64 it is 32, so a dot of size 2
    // spans 31..33 and fills pixels 31 and 32 exactly.
    const float ctr = float(side / 2);

    std::vector<Box> boxes;
    if (c.plus && len > 0.0f) {
        boxes.push_back({ctr + g, (ctr + g) + len, ctr - ht, ctr + ht});
        boxes.push_back({(ctr - g) - len, ctr - g, ctr - ht, ctr + ht});
        boxes.push_back({ctr - ht, ctr + ht, ctr + g, (ctr + g) + len});
        // Rows run downwards, so the box with the smaller y is the top arm.
        if (!c.hide_top_arm) boxes.push_back({ctr - ht, ctr + ht, (ctr - g) - len, ctr - g});
    }
    if (c.dot) boxes.push_back({ctr - hd, ctr + hd, ctr - hd, ctr + hd});
    const bool diagonals = c.x && len > 0.0f;
    const bool ring = c.ring && c.ring_radius > 0.0f;
    // 1/√2 makes each direction a unit vector, so diagonal arms have the same gap and length as
    // straight ones.
    constexpr float S = 0.70710677f;
    const float dirs[4][2] = {{S, S}, {-S, S}, {-S, -S}, {S, -S}};

    // Box coverage is separable: per-column and per-row overlaps, multiplied.
    std::vector<float> box_x(boxes.size() * side), box_y(boxes.size() * side);
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        for (std::uint32_t i = 0; i < side; ++i) {
            box_x[b * side + i] = overlap(float(i), boxes[b].x0, boxes[b].x1);
            box_y[b * side + i] = overlap(float(i), boxes[b].y0, boxes[b].y1);
        }
    }
    std::vector<float> main(n, 0.0f);
    // Kept apart from main so that the spread ring gets neither an outline nor the centre fade. It
    // is empty without a spread, so each access must test spread first.
    std::vector<float> spread_cov(spread ? n : 0, 0.0f);
    for (std::uint32_t y = 0; y < side; ++y) {
        float* row = &main[std::size_t(y) * side];
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const float oy = box_y[b * side + y];
            if (oy <= 0.0f) continue;
            const float* ox = &box_x[b * side];
            // The maximum, not the sum, joins shapes, so where an arm crosses the dot the coverage
            // does not build up.
            for (std::uint32_t x = 0; x < side; ++x) row[x] = std::max(row[x], ox[x] * oy);
        }
        if (!diagonals && !ring && !spread) continue;
        // Distances are measured from the pixel's centre, hence the half.
        const float py = float(y) + 0.5f;
        for (std::uint32_t x = 0; x < side; ++x) {
            const float px = float(x) + 0.5f;
            float m = row[x];
            if (diagonals) {
                for (const auto& u : dirs) {
                    const float ax = ctr + g * u[0], ay = ctr + g * u[1];
                    const float dx = len * u[0], dy = len * u[1];
                    // Position of the nearest point along the arm, 0 at its inner end and 1 at its
                    // outer end. The clamp rounds off both ends, and the small floor keeps a tiny
                    // arm from dividing by zero.
                    const float t = clamp_to(((px - ax) * dx + (py - ay) * dy) / std::max(dx * dx + dy * dy, 0.000001f),
                                             0.0f, 1.0f);
                    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
                    m = std::max(m, clamp_to(ht + 0.5f - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f));
                }
            }
            const float r = (ring || spread) ? std::sqrt((px - ctr) * (px - ctr) + (py - ctr) * (py - ctr)) : 0.0f;
            if (ring) m = std::max(m, ring_coverage(r, c.ring_radius, hr));
            row[x] = m;
            if (spread) spread_cov[std::size_t(y) * side + x] = ring_coverage(r, spread_radius, hs);
        }
    }

    // Each covered pixel spreads its outline to the neighbours in reach; the
    // largest contribution wins, as if each pixel looked at its neighbours.
    std::vector<float> outline;
    if (ow > 0.0f) {
        outline.assign(n, 0.0f);
        // Rounding up misses nothing: at a distance of reach + 1 the kernel value would already be
        // 0.
        const int reach = int(std::ceil(ow));
        const int span = 2 * reach + 1;
        std::vector<float> kernel(std::size_t(span) * span);
        // Outline strength by distance. For ow = 1 it is 1 at the centre, 0.5 at a side neighbour
        // and about 0.09 at a diagonal one.
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                kernel[std::size_t(dy + reach) * span + (dx + reach)] =
                    clamp_to(ow + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
        const int s = int(side);
        for (int y = 0; y < s; ++y) {
            for (int x = 0; x < s; ++x) {
                const float m = main[std::size_t(y) * side + x];
                if (!(m > 0.0f)) continue;
                for (int ty = std::max(y - reach, 0); ty <= std::min(y + reach, s - 1); ++ty) {
                    // Points at the middle of the kernel row, so k takes offsets from -reach to
                    // +reach. The loop bounds keep tx and ty inside the image.
                    const float* k = &kernel[std::size_t(ty - y + reach) * span + reach];
                    float* row = &outline[std::size_t(ty) * side];
                    for (int tx = std::max(x - reach, 0); tx <= std::min(x + reach, s - 1); ++tx)
                        row[tx] = std::max(row[tx], k[tx - x] * m);
                }
            }
        }
    }

    const float f = clamp_to(center_alpha, 0.0f, 1.0f);
    const float ca = float(c.color[3]) / 255.0f;
    const float cr = float(c.color[0]) / 255.0f, cg = float(c.color[1]) / 255.0f, cb = float(c.color[2]) / 255.0f;
    // The ring's opacity comes from spread->alpha; the fourth component of spread_ring_color is
    // not read.
    const float spread_alpha = spread ? float(spread->alpha) / 255.0f : 0.0f;
    const float sr = float(c.spread_ring_color[0]) / 255.0f, sg = float(c.spread_ring_color[1]) / 255.0f,
                sb = float(c.spread_ring_color[2]) / 255.0f;
    std::vector<std::uint8_t> pixels(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const float m = main[i];
        const float a = f * ca * m;
        // The outline gets only what the shape leaves free: outline 1 over coverage 0.25 gives
        // 0.75. It uses m before the fade, so fading does not let the outline grow into the arms.
        const float w = outline.empty() ? 0.0f : clamp_to(outline[i] - m, 0.0f, 1.0f);
        float r = cr * a, gr = cg * a, b = cb * a;
        // The outline is black, so it adds alpha but no colour. With a = 0.25 and w = 0.5 alpha is
        // 0.25 + 0.75 × 0.5 = 0.625.
        float alpha = a + (1.0f - a) * w;
        const float q = spread ? spread_cov[i] * spread_alpha : 0.0f;
        // The spread ring is laid over everything else, dimming what is beneath by 1 - q.
        if (q > 0.0f) {
            r = r * (1.0f - q) + sr * q;
            gr = gr * (1.0f - q) + sg * q;
            b = b * (1.0f - q) + sb * q;
            alpha = alpha * (1.0f - q) + q;
        }
        pixels[i * 4 + 0] = to_byte(r);
        pixels[i * 4 + 1] = to_byte(gr);
        pixels[i * 4 + 2] = to_byte(b);
        pixels[i * 4 + 3] = to_byte(alpha);
    }
    return pixels;
}

}  // namespace client::crosshair
