/*
 * Reads FBX attributes as the number or text a caller asks for, and finds nodes by name in the
 * node pool. The numeric getters share one conversion that picks its rule by the stored type: text
 * is parsed, raw data is refused, and a float headed for an integer is clamped. Vector reads are
 * built from the bounds-checked attribute lookup and the float getter. Failures come back as
 * message strings in the expected result.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/lossy_utf8.hpp"

namespace quarn {

namespace {

// Truncated toward zero and clamped to the target; NaN is 0. No cast of an
// out-of-range float ever happens.
template <class I, class F>
I saturating(F v) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    const F t = std::trunc(v);
    // The minimum is a negative power of two, so this bound is exact in a float as well.
    if (t <= F(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    // max() + 1 is a power of two, exact in any float type.
    if (t >= F(2) * F(std::numeric_limits<I>::max() / 2 + 1)) return std::numeric_limits<I>::max();
    // Here t lies strictly between the two bounds, so the cast is defined: 3.9 gives 3 and -3.9
    // gives -3.
    return I(t);
}

// Optional single sign, then one or more digits, nothing else.
template <class I>
std::optional<I> parse_integer(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Catches both empty text and a sign with no digits after it.
    if (s.empty()) return std::nullopt;
    using U = std::make_unsigned_t<I>;
    // A negative number may be one larger in magnitude: for 32 bits the limit is 2147483648 with a
    // minus and 2147483647 without.
    const U limit = negative ? U(U(std::numeric_limits<I>::max()) + 1) : U(std::numeric_limits<I>::max());
    U value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const U digit = U(c - '0');
        // Tests value * 10 + digit against the limit before computing it. With limit 2147483647
        // and value 214748364, digit 7 passes, but digit 8 gives (2147483647 - 8) / 10 = 214748363
        // and is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = U(value * 10 + digit);
    }
    // Negating in the unsigned type lets magnitude 2147483648 become the 32-bit minimum without
    // signed overflow.
    return negative ? I(U(0) - value) : I(value);
}

template <class F>
std::optional<F> parse_float(std::string_view s) {
    // from_chars accepts no leading plus, so one is removed first.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    F value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up, so "1.5x" fails, as does a number out of range for F.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Shortest text that reads back to the value, in fixed notation; a whole
// value has no fractional part.
template <class F>
std::string fixed_text(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // The largest double has 309 digits in fixed notation, so it fits.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", v);
    return std::string(buffer, end);
}

std::string lossy_text(const FbxAttribute::Raw& bytes) {
    return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The target name appears only in error messages; T decides the rule. An int64 of 4294967297 read
// as i32 gives 1, while a double of 3e9 gives 2147483647.
template <class T>
std::expected<T, std::string> convert(const FbxAttribute& a, std::string_view target) {
    return std::visit(
        [&](const auto& v) -> std::expected<T, std::string> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, FbxBox<std::string>>) {
                std::optional<T> parsed;
                if constexpr (std::is_integral_v<T>) parsed = parse_integer<T>(*v);
                else parsed = parse_float<T>(*v);
                if (!parsed) return std::unexpected(fmt::format("Unable to convert string {} to {}", *v, target));
                return *parsed;
            } else if constexpr (std::is_same_v<V, FbxBox<FbxAttribute::Raw>>) {
                return std::unexpected(fmt::format("Unable to convert raw data to {}", target));
            } else if constexpr (std::is_same_v<V, bool>) {
                return T(v ? 1 : 0);
            } else if constexpr (std::is_integral_v<T> && std::is_floating_point_v<V>) {
                return saturating<T>(v);
            } else {
                // Integer to narrower integer keeps the low bits; the rest
                // are ordinary conversions.
                return static_cast<T>(v);
            }
        },
        a.value);
}

}  // namespace

std::expected<std::int32_t, std::string> FbxAttribute::as_i32() const { return convert<std::int32_t>(*this, "i32"); }
std::expected<std::int64_t, std::string> FbxAttribute::as_i64() const { return convert<std::int64_t>(*this, "i64"); }
std::expected<float, std::string> FbxAttribute::as_f32() const { return convert<float>(*this, "f32"); }
std::expected<double, std::string> FbxAttribute::as_f64() const { return convert<double>(*this, "f64"); }

// Has no failure path, unlike the numeric getters: each stored type has a text form, and raw bytes
// are read as lossy UTF-8.
std::string FbxAttribute::as_string() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, FbxBox<std::string>>) return *v;
            else if constexpr (std::is_same_v<V, FbxBox<Raw>>) return lossy_text(*v);
            else if constexpr (std::is_same_v<V, bool>) return v ? "true" : "false";
            else if constexpr (std::is_floating_point_v<V>) return fixed_text(v);
            else return std::to_string(v);
        },
        value);
}

std::expected<const FbxAttribute*, std::string> FbxNode::get_attrib(std::size_t index) const {
    if (index >= attributes.size())
        return std::unexpected(fmt::format("Unable to get {} attribute because index out of bounds.", index));
    // The pointer refers into the attribute vector, so it lasts only until that vector is changed
    // or destroyed.
    return &attributes[index];
}

std::expected<glm::vec3, std::string> FbxNode::get_vec3_at(std::size_t index) const {
    glm::vec3 out;
    for (int k = 0; k < 3; ++k) {
        // Reads index to index + 2. With five attributes and index 3, the third read fails and the
        // message names attribute 5.
        auto a = get_attrib(index + std::size_t(k));
        if (!a) return std::unexpected(std::move(a).error());
        auto f = (*a)->as_f32();
        if (!f) return std::unexpected(std::move(f).error());
        out[k] = *f;
    }
    return out;
}

std::expected<PoolHandle<FbxNode>, std::string> find_fbx_node(const FbxNodePool& nodes, PoolHandle<FbxNode> from,
                                                              std::string_view name) {
    // An explicit stack keeps the depth of the tree off the thread's stack. The starting node is
    // tested too.
    std::vector<PoolHandle<FbxNode>> stack{from};
    while (!stack.empty()) {
        const PoolHandle<FbxNode> h = stack.back();
        stack.pop_back();
        const FbxNode* node = nodes.try_borrow(h);
        // A handle that borrows nothing is skipped, so an invalid start ends in the "Unable to
        // find" error.
        if (!node) continue;
        if (node->name == name) return h;
        // Children are pushed in reverse so the first one is popped first; the match returned is
        // the first in document order, parents before children.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(*it);
    }
    return std::unexpected(fmt::format("FBX DOM: Unable to find {} node", name));
}

std::expected<const FbxNode*, std::string> fbx_node_by_name(const FbxNodePool& nodes, PoolHandle<FbxNode> from,
                                                           std::string_view name) {
    auto h = find_fbx_node(nodes, from, name);
    if (!h) return std::unexpected(std::move(h).error());
    return &nodes.borrow(*h);
}

}  // namespace quarn
