#pragma once
// The --host-map argument as a user writes it, turned into the path the
// server names its map by.
#include <expected>
#include <filesystem>
#include <string>

namespace client::host_map {

// `argument` relative to `start_folder` (where the user started the game)
// when the file is there, else to the working directory (the game's own
// folder); "./" and absolute paths as they stand. A .glb comes back as its
// place under the game's "data/maps/" folder, relative to the working
// directory, which is how the server names it to every client; a .blend
// comes back absolute, for the export. Why not, in one line, otherwise.
std::expected<std::filesystem::path, std::string> resolve_map_argument(const std::filesystem::path& argument,
                                                                       const std::filesystem::path& start_folder);
// A map file's place under the game's "data/maps/" folder, relative to the
// working directory; why it cannot be served otherwise.
std::expected<std::filesystem::path, std::string> served_map_path(const std::filesystem::path& glb);

}  // namespace client::host_map
