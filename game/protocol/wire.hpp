#pragma once
// The compact binary encoding of every message and record: a strict walk of
// the fields in declaration order, fixed-width little-endian numbers, no names,
// padding or end marker.
//
// A record declares its fields once:
//
//     template <class W> void walk(W& w) { w(id); w(name); w.vec3_pos(position); }
//
// and the same walk sizes, writes and reads it. Walkers:
//   Sizer  - the exact encoded size, without writing;
//   Writer - writes into a buffer of exactly that size; quantizer errors;
//   Reader - reads and checks; W::reading is true only here, and a record's
//            own checks call w.fail(text);
//   MinSizer - the fewest bytes a value of the type can take, which bounds
//            what a list count read from the input may reserve.
//
// Kinds: bool (one byte 0/1), integers and floats (fixed width), std::string
// (u64 byte count, UTF-8), std::vector (u64 count), std::optional (tag byte
// 0/1), std::array (no count), std::pair/std::tuple, glm::vec3 (three floats),
// enum types with an ADL wire_variant_count(E) (u32 index), std::variant (u32
// index then the alternative), Box (inner value in place), std::monostate and
// empty records (nothing), and records with walk().
#include <fmt/core.h>
#include <glm/ext/quaternion_float.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "game/protocol/box.hpp"
#include "game/protocol/errors.hpp"
#include "game/protocol/quant.hpp"

namespace game::protocol::wire {

// Boxed values nest at most this deep when decoding (an envelope inside an
// envelope is depth 2), so hostile input cannot exhaust the stack.
inline constexpr unsigned MAX_BOX_DEPTH = 8;

bool valid_utf8(std::span<const std::uint8_t> bytes);

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

template <class T>
struct is_box : std::false_type {};
template <class T>
struct is_box<Box<T>> : std::true_type {};

template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct is_tuple_like<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) {
    { wire_variant_count(e) } -> std::convertible_to<std::uint32_t>;
};

template <class E>
constexpr std::uint32_t variant_count() {
    return static_cast<std::uint32_t>(wire_variant_count(E{}));
}

template <class T>
T to_le(T v) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                          std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>, T>>;
        return std::bit_cast<T>(std::byteswap(std::bit_cast<U>(v)));
    } else {
        return v;
    }
}

template <class T>
inline constexpr bool always_false = false;

}  // namespace detail

// Exact encoded size.
class Sizer {
public:
    static constexpr bool reading = false;

    template <class T>
    void operator()(const T& v) {
        using namespace detail;
        if constexpr (std::is_same_v<T, bool> || Number<T>) {
            n_ += sizeof(T);
        } else if constexpr (WireEnum<T>) {
            n_ += 4;
        } else if constexpr (std::is_same_v<T, std::string>) {
            n_ += 8 + v.size();
        } else if constexpr (is_vector<T>::value) {
            n_ += 8;
            if constexpr (Number<typename T::value_type> || std::is_same_v<typename T::value_type, bool>) {
                n_ += v.size() * sizeof(typename T::value_type);
            } else {
                for (const auto& e : v) (*this)(e);
            }
        } else if constexpr (is_optional<T>::value) {
            n_ += 1;
            if (v) (*this)(*v);
        } else if constexpr (is_array<T>::value) {
            for (const auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](const auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            n_ += 12;
        } else if constexpr (is_variant<T>::value) {
            n_ += 4;
            std::visit([&](const auto& alt) { (*this)(alt); }, v);
        } else if constexpr (is_box<T>::value) {
            (*this)(*v);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, Sizer& s) { t.walk(s); }) {
            const_cast<T&>(v).walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }

    void vec3_pos(const glm::vec3&) { n_ += quant::vec3_pos::SIZE; }
    void vec3_vel(const glm::vec3&) { n_ += quant::vec3_vel::SIZE; }
    void quat_smallest3(const glm::quat&) { n_ += quant::quat_smallest3::SIZE; }
    void score(const float&) { n_ += quant::score::SIZE; }

    std::size_t size() const { return n_; }

private:
    std::size_t n_ = 0;
};

// The fewest bytes any value of a type takes: lists and strings empty,
// optionals absent, a variant its smallest alternative. Walked over a
// default value, so a walk must not branch on its data. A boxed value counts
// nothing: the bound stays a lower one and a message may hold its own kind.
class MinSizer {
public:
    static constexpr bool reading = false;

    template <class T>
    void operator()(const T& v) {
        using namespace detail;
        if constexpr (std::is_same_v<T, bool> || Number<T>) {
            n_ += sizeof(T);
        } else if constexpr (WireEnum<T> || is_variant<T>::value) {
            n_ += 4;
            if constexpr (is_variant<T>::value) n_ += smallest<T>(std::make_index_sequence<std::variant_size_v<T>>{});
        } else if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value) {
            n_ += 8;
        } else if constexpr (is_optional<T>::value) {
            n_ += 1;
        } else if constexpr (is_array<T>::value) {
            for (const auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](const auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            n_ += 12;
        } else if constexpr (is_box<T>::value || std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, MinSizer& s) { t.walk(s); }) {
            const_cast<T&>(v).walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }

    void vec3_pos(const glm::vec3&) { n_ += quant::vec3_pos::SIZE; }
    void vec3_vel(const glm::vec3&) { n_ += quant::vec3_vel::SIZE; }
    void quat_smallest3(const glm::quat&) { n_ += quant::quat_smallest3::SIZE; }
    void score(const float&) { n_ += quant::score::SIZE; }

    std::size_t size() const { return n_; }

    // Worked out once per type.
    template <class T>
    static std::size_t of() {
        static const std::size_t n = [] {
            T probe{};
            MinSizer s;
            s(probe);
            return s.size();
        }();
        return n;
    }

private:
    template <class V, std::size_t... I>
    static std::size_t smallest(std::index_sequence<I...>) {
        return std::min({of<std::variant_alternative_t<I, V>>()...});
    }

    std::size_t n_ = 0;
};

// Writes into a buffer sized by the Sizer. The walk does not modify the
// values it is given (records are walked through a non-const walk()).
class Writer {
public:
    static constexpr bool reading = false;

    explicit Writer(std::span<std::uint8_t> out) : out_(out) {}

    template <class T>
    void operator()(const T& v) {
        using namespace detail;
        if (error_) return;
        if constexpr (std::is_same_v<T, bool>) {
            put_byte(v ? 1 : 0);
        } else if constexpr (Number<T>) {
            put_number(v);
        } else if constexpr (WireEnum<T>) {
            put_number(static_cast<std::uint32_t>(v));
        } else if constexpr (std::is_same_v<T, std::string>) {
            put_number(static_cast<std::uint64_t>(v.size()));
            put_raw(v.data(), v.size());
        } else if constexpr (is_vector<T>::value) {
            put_number(static_cast<std::uint64_t>(v.size()));
            using E = typename T::value_type;
            if constexpr ((Number<E> && (sizeof(E) == 1 || std::endian::native == std::endian::little))) {
                put_raw(v.data(), v.size() * sizeof(E));
            } else {
                for (const auto& e : v) (*this)(e);
            }
        } else if constexpr (is_optional<T>::value) {
            put_byte(v ? 1 : 0);
            if (v) (*this)(*v);
        } else if constexpr (is_array<T>::value) {
            for (const auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](const auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            put_number(v.x);
            put_number(v.y);
            put_number(v.z);
        } else if constexpr (is_variant<T>::value) {
            put_number(static_cast<std::uint32_t>(v.index()));
            std::visit([&](const auto& alt) { (*this)(alt); }, v);
        } else if constexpr (is_box<T>::value) {
            (*this)(*v);
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, Writer& w) { t.walk(w); }) {
            const_cast<T&>(v).walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }

    void vec3_pos(const glm::vec3& v);
    void vec3_vel(const glm::vec3& v);
    void quat_smallest3(const glm::quat& q);
    void score(const float& s);

    const std::optional<EncodeError>& error() const { return error_; }
    std::size_t written() const { return pos_; }

private:
    void put_raw(const void* p, std::size_t n) {
        if (n > out_.size() - pos_) size_mismatch(n);
        if (n != 0) std::memcpy(out_.data() + pos_, p, n);
        pos_ += n;
    }
    [[noreturn]] void size_mismatch(std::size_t n) const;
    void put_byte(std::uint8_t b) { put_raw(&b, 1); }
    template <class T>
    void put_number(T v) {
        T le = detail::to_le(v);
        put_raw(&le, sizeof le);
    }

    std::span<std::uint8_t> out_;
    std::size_t pos_ = 0;
    std::optional<EncodeError> error_;
};

// Reads and checks. After the first error every further step does nothing.
class Reader {
public:
    static constexpr bool reading = true;

    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

    template <class T>
    void operator()(T& v) {
        using namespace detail;
        if (error_) return;
        if constexpr (std::is_same_v<T, bool>) {
            std::uint8_t b = 0;
            if (!take(&b, 1)) return;
            if (b > 1) return fail_byte("bool", b);
            v = b == 1;
        } else if constexpr (Number<T>) {
            take_number(v);
        } else if constexpr (WireEnum<T>) {
            std::uint32_t i = 0;
            if (!take_number(i)) return;
            if (!check_index(i, variant_count<T>())) return;
            v = static_cast<T>(i);
        } else if constexpr (std::is_same_v<T, std::string>) {
            read_string(v);
        } else if constexpr (is_vector<T>::value) {
            read_vector(v);
        } else if constexpr (is_optional<T>::value) {
            std::uint8_t tag = 0;
            if (!take(&tag, 1)) return;
            if (tag > 1) return fail_byte("tag", tag);
            if (tag == 0) {
                v.reset();
            } else {
                v.emplace();
                (*this)(*v);
            }
        } else if constexpr (is_array<T>::value) {
            for (auto& e : v) (*this)(e);
        } else if constexpr (is_tuple_like<T>::value) {
            std::apply([&](auto&... e) { ((*this)(e), ...); }, v);
        } else if constexpr (std::is_base_of_v<glm::vec3, T>) {
            take_number(v.x);
            take_number(v.y);
            take_number(v.z);
        } else if constexpr (is_variant<T>::value) {
            std::uint32_t i = 0;
            if (!take_number(i)) return;
            if (!check_index(i, std::variant_size_v<T>)) return;
            emplace_index(v, i, std::make_index_sequence<std::variant_size_v<T>>{});
            std::visit([&](auto& alt) { (*this)(alt); }, v);
        } else if constexpr (is_box<T>::value) {
            if (depth_ >= MAX_BOX_DEPTH) return fail_depth();
            ++depth_;
            (*this)(*v);
            --depth_;
        } else if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (requires(T& t, Reader& r) { t.walk(r); }) {
            v.walk(*this);
        } else {
            static_assert(always_false<T>, "type has no wire form");
        }
    }

    void vec3_pos(glm::vec3& v);
    void vec3_vel(glm::vec3& v);
    void quat_smallest3(glm::quat& q);
    void score(float& s);

    // For a record's own checks; the first failure wins.
    void fail(std::string message) {
        if (!error_) error_ = DecodeError{std::move(message)};
    }
    bool ok() const { return !error_; }
    const std::optional<DecodeError>& error() const { return error_; }
    std::size_t used() const { return pos_; }
    std::size_t remaining() const { return in_.size() - pos_; }

private:
    bool take(void* dst, std::size_t n) {
        if (error_) return false;
        if (n > remaining()) {
            fail_eof(n);
            return false;
        }
        if (n != 0) std::memcpy(dst, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    template <class T>
    bool take_number(T& v) {
        T le{};
        if (!take(&le, sizeof le)) return false;
        v = detail::to_le(le);
        return true;
    }
    bool check_index(std::uint32_t i, std::uint32_t count) {
        if (i < count) return true;
        fail_index(i, count);
        return false;
    }
    void read_string(std::string& s);

    template <class V, std::size_t... I>
    static void emplace_index(V& v, std::uint32_t i, std::index_sequence<I...>) {
        ((i == I ? (void)v.template emplace<I>() : (void)0), ...);
    }

    template <class T, class A>
    void read_vector(std::vector<T, A>& v) {
        std::uint64_t count = 0;
        if (!take_number(count)) return;
        v.clear();
        if constexpr (detail::Number<T>) {
            if (count > remaining() / sizeof(T)) return fail_list(count, sizeof(T));
            v.resize(static_cast<std::size_t>(count));
            if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
                take(v.data(), v.size() * sizeof(T));
            } else {
                for (auto& e : v) take_number(e);
            }
        } else {
            // A count the bytes left cannot hold fails before anything is
            // reserved, so a list never reserves more than the input could
            // fill, even at its elements' smallest. Elements of no bytes are
            // counted as one, which no honest list needs.
            const std::size_t least = std::max<std::size_t>(1, MinSizer::of<T>());
            if (count > remaining() / least) return fail_list(count, least);
            v.reserve(static_cast<std::size_t>(count));
            for (std::uint64_t k = 0; k < count && !error_; ++k) {
                if constexpr (std::is_same_v<T, bool>) {  // no references into vector<bool>
                    bool e = false;
                    (*this)(e);
                    v.push_back(e);
                } else {
                    (*this)(v.emplace_back());
                }
            }
        }
    }

    // Out of line, so that the checks before them stay small enough to inline.
    [[gnu::cold]] void fail_eof(std::size_t needed);
    [[gnu::cold]] void fail_list(std::uint64_t count, std::size_t least);
    [[gnu::cold]] void fail_byte(const char* what, std::uint8_t found);
    [[gnu::cold]] void fail_index(std::uint32_t i, std::uint32_t count);
    [[gnu::cold]] void fail_depth();

    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    unsigned depth_ = 0;
    std::optional<DecodeError> error_;
};

template <class T>
std::size_t encoded_size(const T& value) {
    Sizer s;
    s(value);
    return s.size();
}

// One allocation of exactly the encoded size.
template <class T>
std::expected<std::vector<std::uint8_t>, EncodeError> encode(const T& value) {
    std::vector<std::uint8_t> out(encoded_size(value));
    Writer w(out);
    w(value);
    if (w.error()) return std::unexpected(*w.error());
    return out;
}

template <class T>
struct Decoded {
    T value;
    // Bytes the value took; anything after it is ignored.
    std::size_t used = 0;
};

template <class T>
std::expected<Decoded<T>, DecodeError> decode(std::span<const std::uint8_t> bytes) {
    Decoded<T> out{};
    Reader r(bytes);
    r(out.value);
    if (r.error()) return std::unexpected(*r.error());
    out.used = r.used();
    return out;
}

}  // namespace game::protocol::wire
