#pragma once
// File names become node names, which must be valid text.
#include <string>
#include <string_view>

#include "foundation/ron/utf8.hpp"

namespace quarn {

// Invalid sequences become U+FFFD, one per byte that starts none.
inline std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (auto c = ron::utf8::decode(bytes, i)) {
            ron::utf8::append(out, *c);
        } else {
            ron::utf8::append(out, U'\uFFFD');
            ++i;
        }
    }
    return out;
}

}  // namespace quarn
