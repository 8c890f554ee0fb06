/*
 * Empties a UI draw list and condenses one into a 64-bit fingerprint. look_fingerprint walks
 * vertices, triangles and commands in a fixed order and feeds them to one running hash, so the
 * order of elements counts as well as their values. A field that is not fed in cannot change the
 * result.
 */
#include "foundation/ui/draw_list.hpp"

#include <cstring>
#include <type_traits>

#include "foundation/util/overloaded.hpp"

namespace quarn {

void UiDrawList::clear() {
    vertices.clear();
    triangles.clear();
    commands.clear();
}

namespace {

// FNV-1a, 64 bits.
class Fingerprint {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        // The xor comes before the multiplication, and the product wraps modulo 2^64.
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 1099511628211ull;
    }
    // Hashes the raw object, so a type with padding needs its own overload, as padding bytes may
    // differ between equal values. Floats count by bit pattern: 0.0 and -0.0 differ.
    template <class T>
    void add(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    void add(const UiRect& r) {
        for (float f : {r.x, r.y, r.width, r.height}) add(f);
    }
    void add(const Color& c) {
        for (std::uint8_t b : {c.r, c.g, c.b, c.a}) add(b);
    }
    void add(const UiVertex& v) {
        for (float f : {v.position.x, v.position.y, v.tex_coord.x, v.tex_coord.y}) add(f);
        add(v.color);
    }
    void add(const UntypedResourceHandle& h) {
        add(h.identity_hash());
        // Adding 1 keeps every state kind apart from 0, which stands for no resource. A resource
        // that changes state thus changes the fingerprint while its identity stays the same.
        add(h.is_none() ? std::uint8_t(0) : std::uint8_t(h.state_kind()) + 1);
    }
    void points(const std::vector<UiGradientPoint>& ps) {
        // The count goes in first, so that the end of this list cannot be confused with the data
        // after it.
        add(ps.size());
        for (const UiGradientPoint& p : ps) {
            add(p.stop);
            add(p.color);
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 14695981039346656037ull;
};

}  // namespace

std::uint64_t look_fingerprint(const UiDrawList& list) {
    Fingerprint f;
    f.add(list.vertices.size());
    for (const UiVertex& v : list.vertices) f.add(v);
    f.add(list.triangles.size());
    // One run over the array gives the same hash as adding the triangles one by one, since the
    // hash works byte by byte.
    if (!list.triangles.empty()) f.bytes(list.triangles.data(), list.triangles.size() * sizeof(UiTriangle));
    f.add(list.commands.size());
    for (const UiDrawCommand& c : list.commands) {
        f.add(c.clipping_geometry.has_value());
        if (c.clipping_geometry) {
            f.add(c.clipping_geometry->vertices.size());
            for (const UiVertex& v : c.clipping_geometry->vertices) f.add(v);
            f.add(c.clipping_geometry->triangles.size());
            for (const UiTriangle& t : c.clipping_geometry->triangles) f.add(t);
        }
        f.add(c.clip_bounds);
        f.add(c.bounds);
        // The index of the active alternative separates brushes whose contents would feed in the
        // same bytes.
        f.add(c.brush.value.index());
        std::visit(Overloaded{
                       [&](const UiBrush::Solid& b) { f.add(b.color); },
                       [&](const UiBrush::LinearGradient& b) {
                           for (float v : {b.from.x, b.from.y, b.to.x, b.to.y}) f.add(v);
                           f.points(b.points);
                       },
                       [&](const UiBrush::RadialGradient& b) {
                           for (float v : {b.center.x, b.center.y}) f.add(v);
                           f.points(b.points);
                       },
                   },
                   c.brush.value);
        f.add(c.texture.value.index());
        std::visit(Overloaded{
                       [](const UiCommandTexture::None&) {},
                       [&](const UiCommandTexture::Texture& t) { f.add(t.texture.untyped()); },
                       [&](const UiCommandTexture::Font& t) {
                           f.add(t.font.untyped());
                           f.add(t.height);
                           f.add(t.page_index);
                       },
                   },
                   c.texture.value);
        f.add(c.triangles_start);
        f.add(c.triangles_end);
        f.add(c.material.untyped());
        f.add(c.opacity);
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) f.add(c.transform[col][row]);
    }
    return f.value();
}

}  // namespace quarn
