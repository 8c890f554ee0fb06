// Build-time tool: writes the C++ source that holds the engine's built-in
// files. Files named on the command line ("hint=path") are copied in as they
// are; the built-in pictures (placeholder, pure colour, sky box faces) are
// drawn here and stored as PNG; the renderer's BRDF table is computed here.
//
//     embed_built_ins <output.cpp> <hint=path>...
//
// Its extension keeps it out of the engine library, whose sources are the
// module's *.cpp files.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/renderer/brdf_lut.hpp"

namespace {

struct File {
    std::string hint;
    std::vector<std::uint8_t> bytes;
};

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void append_png(std::vector<std::uint8_t>& out, int w, int h, int channels, const std::vector<std::uint8_t>& pixels) {
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
        },
        &out, w, h, channels, pixels.data(), w * channels);
}

File png(std::string hint, int w, int h, int channels, const std::vector<std::uint8_t>& pixels) {
    File f{std::move(hint), {}};
    append_png(f.bytes, w, h, channels, pixels);
    return f;
}

// Grey and white squares: whatever shows it had no texture of its own.
File placeholder() {
    constexpr int size = 64;
    constexpr int cell = 8;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t v = ((x / cell + y / cell) % 2) ? 255 : 160;
            px.insert(px.end(), {v, v, v, 255});
        }
    return png("default.png", size, size, 4, px);
}

File pure_color() { return png("pure_color.png", 1, 1, 4, {255, 255, 255, 255}); }

// A clear sky over grey ground: the side faces fade from the ground colour
// below the horizon to the zenith colour at their top edge.
std::vector<File> sky_box_faces() {
    constexpr int size = 512;
    const Rgb zenith{0.24, 0.47, 0.80};
    const Rgb horizon{0.78, 0.86, 0.94};
    const Rgb ground{0.33, 0.32, 0.30};
    auto face = [&](std::string hint, auto colour_of_row) {
        std::vector<std::uint8_t> px;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgb c = colour_of_row(x, y);
                px.insert(px.end(), {std::uint8_t(std::lround(c.r * 255.0)), std::uint8_t(std::lround(c.g * 255.0)),
                                     std::uint8_t(std::lround(c.b * 255.0))});
            }
        return png(std::move(hint), size, size, 3, px);
    };
    auto side = [&](int, int y) {
        // Row 0 is the top edge; the horizon lies across the middle.
        const double up = 1.0 - (y + 0.5) / size * 2.0;
        return up >= 0.0 ? mix(horizon, zenith, std::pow(up, 0.6)) : mix(horizon, ground, std::min(1.0, -up * 4.0));
    };
    auto top = [&](int x, int y) {
        const double dx = (x + 0.5) / size * 2.0 - 1.0, dy = (y + 0.5) / size * 2.0 - 1.0;
        return mix(zenith, mix(horizon, zenith, 0.6), std::sqrt(dx * dx + dy * dy) / std::sqrt(2.0));
    };
    auto bottom = [&](int, int) { return ground; };
    std::vector<File> faces;
    for (const char* name : {"front", "back", "left", "right"}) faces.push_back(face(std::string("skybox/") + name + ".png", side));
    faces.push_back(face("skybox/top.png", top));
    faces.push_back(face("skybox/bottom.png", bottom));
    return faces;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Octal escapes throughout: the literal stays plain ASCII, whatever the bytes.
void write_literal(std::ostream& out, const std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kPerLine = 40;
    if (bytes.empty()) out << "\"\"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % kPerLine == 0) out << (i == 0 ? "\"" : "\"\n    \"");
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\%03o", unsigned(bytes[i]));
        out << esc;
    }
    if (!bytes.empty()) out << '"';
}

std::string quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: embed_built_ins <output.cpp> <hint=path>...\n");
        return 2;
    }
    std::vector<File> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "embed_built_ins: expected hint=path, got %s\n", argv[i]);
            return 2;
        }
        File f{arg.substr(0, eq), {}};
        if (!read_file(arg.substr(eq + 1), f.bytes)) {
            std::fprintf(stderr, "embed_built_ins: cannot read %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
        files.push_back(std::move(f));
    }
    files.push_back(placeholder());
    files.push_back(pure_color());
    for (File& f : sky_box_faces()) files.push_back(std::move(f));
    files.push_back(File{"renderer/brdf_lut.rg16f", quarn::brdf::make_lut_bytes()});

    std::ostringstream out;
    out << "// Generated by embed_built_ins; do not edit.\n"
           "#include \"engine/core/built_in/built_in_files.hpp\"\n\n"
           "namespace quarn::built_in_files {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << files[i].hint << "\nconst char kFile" << i << "[] =\n    ";
        write_literal(out, files[i].bytes);
        out << ";\n\n";
    }
    out << "}  // namespace\n\nconst std::vector<BuiltInFile>& all() {\n    static const std::vector<BuiltInFile> files = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << "        {" << quoted(files[i].hint) << ", {reinterpret_cast<const std::uint8_t*>(kFile" << i << "), "
            << files[i].bytes.size() << "}},\n";
    out << "    };\n    return files;\n}\n\n}  // namespace quarn::built_in_files\n";

    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
