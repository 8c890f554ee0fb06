#pragma once
// Turns a Blender map source into the binary glTF file the server loads:
// its builder re-run when the builder is newer, then Blender's export.
// Every failure stops the program.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client::host_map {

struct BakeOptions {
    bool skip_bake = false;
    bool fast_bake = false;
    std::optional<std::size_t> bake_workers{};
    bool no_bake_gpu = false;
};

std::string_view bake_label(const BakeOptions& bake);
std::vector<std::string> bake_flags(const BakeOptions& bake);

// Receives each line Blender prints, as soon as it arrives.
using LineEcho = std::function<void(std::string_view line)>;

// Writes the line and a line feed to standard output at once.
void echo_to_stdout(std::string_view line);

std::filesystem::path export_blend_to_glb(const std::filesystem::path& blend, const BakeOptions& bake,
                                          const LineEcho& echo = echo_to_stdout);

void maybe_rerun_builder(const std::filesystem::path& blend);

std::filesystem::path map_output_dir();

// "blender" when it starts from the search path, else the first install
// under /opt/blender*.
std::string blender_executable();

// The first line that is "Exported: " and the path of an existing file.
std::optional<std::string> exported_path(std::string_view captured);

// The folder of the running executable.
std::filesystem::path executable_dir();

}  // namespace client::host_map
