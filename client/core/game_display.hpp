#pragma once
// The fullscreen request the display settings ask for, and the renderer
// settings the client draws with.
#include <chrono>
#include <cstdint>
#include <optional>

#include "client/settings/game_settings.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "foundation/graphics/window.hpp"

namespace client::game_display {

// None for Windowed; borderless on the indexed monitor (or the window's own);
// exclusive with the mode of the indexed (or nearest) monitor closest to the
// wanted size. A monitor without modes stops the program.
std::optional<quarn::Fullscreen> desired_fullscreen(const quarn::Window& window, WindowMode window_mode,
                                                    std::optional<std::uint32_t> monitor_index, std::uint32_t width,
                                                    std::uint32_t height);

// The renderer's settings when the client's window opens.
quarn::QualitySettings quality_settings(bool fxaa);
// The same for a window nobody watches (a scripted run's background window,
// or a run on an injected clock): its tiny picture gains nothing from large
// shadow maps, which a software rasteriser pays for every frame, and a frame
// that long holds up the fixed steps behind it; a run that saves no pictures
// draws no shadows and no anti-aliasing at all, and prefilters its
// reflections small.
quarn::QualitySettings unwatched_window_quality(quarn::QualitySettings q, bool takes_pictures);
// How seldom a background window on the injected clock draws the frames it
// runs: drawing is most of such a run's cost and no check reads the picture,
// so one frame a simulated second keeps the renderer's path played; a run
// that saves pictures draws every frame. Zero: every frame.
std::chrono::nanoseconds unwatched_drawn_frame_interval(bool injected_background_window, bool takes_pictures);

}  // namespace client::game_display
