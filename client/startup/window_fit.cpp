/*
 * Picks the size a window really opens with: a wanted size passes through when it fits or the
 * display is unknown, and otherwise gives way to a listed one.
 */
#include "client/startup/window_fit.hpp"

#include "foundation/log/log.hpp"

namespace client::window_fit {

namespace {

constexpr std::string_view LOG_WINDOW_FIT = "client::window_fit";

// Both sides must fit, edges included: 1920x1080 fits 1920x1080 but not 1920x1040.
bool inside(SizePair size, quarn::PhysicalSize usable) { return size[0] <= usable.width && size[1] <= usable.height; }

}  // namespace

SizePair largest_listed_inside(quarn::PhysicalSize usable) {
    std::optional<SizePair> best;
    // The last fit wins, so the list's order decides.
    for (const SizePair& listed : LISTED_RESOLUTIONS)
        if (inside(listed, usable)) best = listed;
    return best.value_or(SizePair{usable.width, usable.height});
}

SizePair fit_to_display(SizePair wanted, std::optional<quarn::PhysicalSize> usable) {
    if (!usable || inside(wanted, *usable)) return wanted;
    const SizePair fitted = largest_listed_inside(*usable);
    quarn::log::info(LOG_WINDOW_FIT, "Window size {}x{} is larger than the display's usable {}x{}: using {}x{}, the setting stays",
                     wanted[0], wanted[1], usable->width, usable->height, fitted[0], fitted[1]);
    return fitted;
}

}  // namespace client::window_fit
