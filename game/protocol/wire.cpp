/*
 * Checks strings for valid UTF-8, carries quantized vectors, rotations and scores to and from the
 * byte stream, and words the decoding errors. Writer and Reader each keep a position and a first
 * error; once that error is set, later steps leave the output or the target value alone. Quantized
 * values pass through the quant codecs, and their integers go through the same number routines as
 * plain fields.
 */
#include "game/protocol/wire.hpp"

#include <cstring>

#include "foundation/log/fatal.hpp"

namespace game::protocol::wire {

bool valid_utf8(std::span<const std::uint8_t> s) {
    std::size_t i = 0, n = s.size();
    auto cont = [&](std::size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
    while (i < n) {
        // Eight ASCII bytes at a time: names and ids are nearly all ASCII.
        std::uint64_t word;
        // The mask tests the top bit of all eight bytes at once, so byte order does not matter,
        // and memcpy allows an unaligned start. One non-ASCII byte sends the block to the
        // byte-wise path.
        if (n - i >= 8 && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080ull) == 0)) {
            i += 8;
            continue;
        }
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;       // no overlong forms
            if (c == 0xED) hi = 0x9F;       // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
        } else {
            return false;
        }
        // Only the second byte has a range that depends on the lead byte; later ones need just the
        // continuation form. E2 82 AC passes as one sequence of three, while E0 82 AC fails
        // because E0 needs at least A0 next. A sequence cut off by the end of the input fails too.
        if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (!cont(i + k)) return false;
        }
        i += len;
    }
    return true;
}

// Reached from put_raw before it copies, so nothing lands outside the buffer. With 10 bytes
// written, 4 more wanted and a buffer of 12, it reports 2 bytes past.
void Writer::size_mismatch(std::size_t n) const {
    quarn::invariant_failed("wire writer: the sizing pass must match the encoding, {} bytes past a buffer of {}",
                            pos_ + n - out_.size(), out_.size());
}

void Writer::vec3_pos(const glm::vec3& v) {
    if (error_) return;
    // All three components are quantized before the first is written, so a refused vector puts no
    // bytes in the buffer.
    auto q = quant::vec3_pos::encode(v);
    if (!q) {
        error_ = q.error();
        return;
    }
    for (auto x : *q) put_number(x);
}

void Writer::vec3_vel(const glm::vec3& v) {
    if (error_) return;
    auto q = quant::vec3_vel::encode(v);
    if (!q) {
        error_ = q.error();
        return;
    }
    for (auto x : *q) put_number(x);
}

void Writer::quat_smallest3(const glm::quat& q) {
    if (error_) return;
    put_number(quant::quat_smallest3::encode(q));
}

void Writer::score(const float& s) {
    if (error_) return;
    auto q = quant::score::encode(s);
    if (!q) {
        error_ = q.error();
        return;
    }
    put_number(*q);
}

// Runs before the position moves, so the offset is where the missing value would have started.
void Reader::fail_eof(std::size_t needed) {
    fail(fmt::format("unexpected end of input: needed {} bytes at offset {}, {} left", needed, pos_, remaining()));
}

void Reader::fail_list(std::uint64_t count, std::size_t least) {
    fail(fmt::format("unexpected end of input: a list of {} elements of at least {} bytes at offset {}, {} bytes left",
                     count, least, pos_, remaining()));
}

void Reader::fail_byte(const char* what, std::uint8_t found) {
    fail(fmt::format("invalid {} encoding, expected 0 or 1, found {}", what, found));
}

void Reader::fail_index(std::uint32_t i, std::uint32_t count) {
    fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", i, count));
}

void Reader::fail_depth() { fail(fmt::format("nesting deeper than {} levels", MAX_BOX_DEPTH)); }

void Reader::read_string(std::string& s) {
    std::uint64_t len = 0;
    if (!take_number(len)) return;
    // Compared as 64 bits before the cast below, so a huge length can neither be truncated nor
    // cause an allocation.
    if (len > remaining()) {
        return fail(fmt::format("unexpected end of input: a string of {} bytes at offset {}, {} left", len, pos_,
                                remaining()));
    }
    auto bytes = in_.subspan(pos_, static_cast<std::size_t>(len));
    // The text is checked before s or the position changes, so on failure s keeps its old content
    // and the offset names the string's first byte.
    if (!valid_utf8(bytes)) return fail(fmt::format("invalid UTF-8 in a string at offset {}", pos_));
    s.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    pos_ += bytes.size();
}

void Reader::vec3_pos(glm::vec3& v) {
    std::array<std::int32_t, 3> q{};
    // No check is needed inside the loop, since take_number does nothing after an error. The ok()
    // test then keeps a half-read vector from reaching v.
    for (auto& x : q) take_number(x);
    if (ok()) v = quant::vec3_pos::decode(q);
}

void Reader::vec3_vel(glm::vec3& v) {
    std::array<std::int16_t, 3> q{};
    for (auto& x : q) take_number(x);
    if (ok()) v = quant::vec3_vel::decode(q);
}

void Reader::quat_smallest3(glm::quat& q) {
    std::uint32_t word = 0;
    if (take_number(word)) q = quant::quat_smallest3::decode(word);
}

void Reader::score(float& s) {
    std::int16_t q = 0;
    if (take_number(q)) s = quant::score::decode(q);
}

}  // namespace game::protocol::wire
