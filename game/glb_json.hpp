#pragma once
// The JSON document of a binary glTF file, without its buffers: what the
// server reads of maps (spawn nodes) and weapon models (primitive bounds).
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace game::glb_json {

struct GlbJsonError {
    enum class Kind { Open, Parse };
    Kind kind;
    // The operating system's text for Open, the reason for Parse.
    std::string message;
};

std::expected<nlohmann::json, GlbJsonError> read_glb_json(std::string_view path);

}  // namespace game::glb_json
