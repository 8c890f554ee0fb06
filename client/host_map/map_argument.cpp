/*
 * Finds the file a map argument means, checks it by content and reduces a .glb to the path the
 * server names it by. resolve_map_argument passes a .glb on to served_map_path; a .blend goes back
 * early, and start calls served_map_path once it is exported. Both take the working directory as
 * the game's folder.
 */
#include "client/host_map/map_argument.hpp"

#include <fmt/core.h>

#include <array>
#include <fstream>

#include "client/host_map/roster.hpp"

namespace client::host_map {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so /g/data/maps2 is not inside /g/data/maps. Neither path is
// normalised here: pass canonical ones.
bool is_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    // The folder itself does not count as inside: something must be left of the path.
    return p != path.end();
}

std::string not_in_maps(std::string_view shown) {
    std::error_code ec;
    return fmt::format(
        "--host-map: {} is not in the game's maps folder {}: clients load the map the server names from there, so "
        "copy it in first",
        shown, (fs::current_path(ec) / "data" / "maps").string());
}

}  // namespace

std::expected<fs::path, std::string> resolve_map_argument(const fs::path& argument, const fs::path& start_folder) {
    std::error_code ec;
    const fs::path game_folder = fs::current_path(ec);
    if (ec) return std::unexpected(fmt::format("--host-map: cannot read the working directory: {}", ec.message()));
    const std::string shown = argument.string();
    // An empty argument joined to start_folder would name that folder, which exists.
    if (shown.empty()) return std::unexpected(std::string("--host-map: the map path is empty"));

    fs::path found;
    if (argument.is_absolute()) {
        found = argument;
    } else if (fs::exists(start_folder / argument, ec)) {
        found = start_folder / argument;
    } else if (fs::exists(game_folder / argument, ec)) {
        found = game_folder / argument;
    } else {
        return std::unexpected(fmt::format("--host-map: {} does not exist (looked in {} and in the game's folder {})",
                                           shown, start_folder.string(), game_folder.string()));
    }
    if (!fs::exists(found, ec)) return std::unexpected(fmt::format("--host-map: {} does not exist", shown));
    if (!fs::is_regular_file(found, ec)) return std::unexpected(fmt::format("--host-map: {} is not a file", shown));
    // Returned before the signature check, which a Blender source would fail.
    if (is_blend(found)) return fs::absolute(found, ec);

    std::ifstream file(found, std::ios::binary);
    std::array<char, 4> magic{};
    if (!file) return std::unexpected(fmt::format("--host-map: {} cannot be read", shown));
    // A file shorter than four bytes fails the read and is refused too.
    if (!file.read(magic.data(), magic.size()) || std::string_view(magic.data(), magic.size()) != "glTF")
        return std::unexpected(fmt::format("--host-map: {} is not a .glb map (or a .blend to export)", shown));

    auto served = served_map_path(found);
    if (!served) return std::unexpected(not_in_maps(shown));
    return served;
}

std::expected<fs::path, std::string> served_map_path(const fs::path& glb) {
    std::error_code ec;
    const fs::path maps = fs::weakly_canonical(fs::current_path(ec) / "data" / "maps", ec);
    // Links are resolved first, so a link in the maps folder that points outside it is refused.
    const fs::path real = fs::weakly_canonical(glb, ec);
    if (ec || !is_inside(real, maps)) return std::unexpected(not_in_maps(glb.string()));
    // With /g as working directory, /g/data/maps/a/x.glb becomes data/maps/a/x.glb.
    return fs::path("data") / "maps" / real.lexically_relative(maps);
}

}  // namespace client::host_map
