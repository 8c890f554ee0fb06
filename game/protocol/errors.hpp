#pragma once
// Errors of the wire encoding. Encoding fails only through a quantizer;
// decoding fails on malformed input and never trusts it.
#include <string>

namespace game::protocol {

struct EncodeError {
    std::string message;
};

struct DecodeError {
    std::string message;
};

}  // namespace game::protocol
