/*
 * Reads the JSON chunk of a binary glTF file and returns it parsed, ignoring whatever follows it.
 * read_glb_json opens the file, and parse then takes the file header, the first chunk header, a
 * size check and the text in that order. Failures inside parse are thrown, and read_glb_json turns
 * GlbError and the JSON library's exceptions into a Parse error.
 */
#include "game/glb_json.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace game::glb_json {
namespace {

constexpr std::uint32_t GLB_MAGIC = 0x46546C67;       // "glTF"
constexpr std::uint32_t GLB_CHUNK_JSON = 0x4E4F534A;  // "JSON"
constexpr std::size_t READ_BUFFER = 8192;

// A malformed document; reported as a parse failure of the file.
struct GlbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Assembled byte by byte, so neither the host's byte order nor alignment matters; bytes 67 6C 54
// 46 give 0x46546C67.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void read_exact(std::FILE* f, void* dst, std::size_t n, const char* what) {
    if (std::fread(dst, 1, n, f) != n) {
        if (std::ferror(f)) throw GlbError(fmt::format("reading the {}: {}", what, os_error(errno)));
        throw GlbError(fmt::format("the file ends inside the {}", what));
    }
}

nlohmann::json parse(std::FILE* f) {
    // Must come before the first read, since setvbuf is only valid on a stream not yet used.
    std::setvbuf(f, nullptr, _IOFBF, READ_BUFFER);
    unsigned char header[20];
    read_exact(f, header, 12, "header");
    if (le32(header) != GLB_MAGIC) throw GlbError("not a binary glTF file (bad magic)");
    if (le32(header + 4) != 2) throw GlbError(fmt::format("unsupported glTF version {}", le32(header + 4)));
    read_exact(f, header + 12, 8, "first chunk header");
    const std::uint32_t json_len = le32(header + 12);
    if (le32(header + 16) != GLB_CHUNK_JSON) throw GlbError("the first chunk is not JSON");

    // The declared length is checked against the file before allocating.
    long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) throw GlbError("cannot measure the file");
    long end = std::ftell(f);
    if (end < here || std::fseek(f, here, SEEK_SET) != 0) throw GlbError("cannot measure the file");
    // With here at 20 in a 100-byte file, up to 80 bytes are accepted. The check above guarantees
    // end >= here, so the cast cannot wrap.
    if (json_len > static_cast<unsigned long>(end - here)) {
        throw GlbError(fmt::format("the JSON chunk of {} bytes runs past the end of the file", json_len));
    }
    std::string text(json_len, '\0');
    read_exact(f, text.data(), text.size(), "JSON chunk");
    return nlohmann::json::parse(text);
}

}  // namespace

std::expected<nlohmann::json, GlbJsonError> read_glb_json(std::string_view path) {
    // A string_view need not end in a null byte, which fopen requires.
    const std::string file(path);
    File f(std::fopen(file.c_str(), "rb"));
    if (!f) return std::unexpected(GlbJsonError{GlbJsonError::Kind::Open, os_error(errno)});
    try {
        return parse(f.get());
    } catch (const GlbError& e) {
        return std::unexpected(GlbJsonError{GlbJsonError::Kind::Parse, e.what()});
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(GlbJsonError{GlbJsonError::Kind::Parse, e.what()});
    }
}

}  // namespace game::glb_json
