#pragma once
// The loading screen's backdrop: the picture beside the map file, scaled to
// cover the window.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace client::ui::main_menu {

// The pictures looked for, in order: the map's stem with .jpg, .png, .jpeg,
// then, for a stem ending in "_baked", the stem without it likewise; all in
// the map's folder ("." without one).
std::vector<std::filesystem::path> loading_image_candidates(const std::filesystem::path& map_path);

struct CoverFit {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};
// The picture scaled to cover the screen, centred; it overflows on one axis.
CoverFit cover_fit(std::uint32_t image_w, std::uint32_t image_h, std::uint32_t screen_w, std::uint32_t screen_h);

}  // namespace client::ui::main_menu
