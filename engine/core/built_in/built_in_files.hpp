#pragma once
// The files compiled into the engine for its built-in resources, each under
// its data source hint ("standard/standard.shader", "skybox/front.png",
// "./built_in_font.ttf", ...). The build collects them (shader texts kept
// beside this header, fonts from the DejaVu package) or draws them (the
// placeholder, pure-colour and sky box pictures).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quarn::built_in_files {

struct BuiltInFile {
    std::string_view hint;
    std::span<const std::uint8_t> bytes;
};

const std::vector<BuiltInFile>& all();

// The bytes of the file with this hint; empty when there is none.
inline std::span<const std::uint8_t> find(std::string_view hint) {
    for (const BuiltInFile& f : all())
        if (f.hint == hint) return f.bytes;
    return {};
}

}  // namespace quarn::built_in_files
