/*
 * Answers window queries from public fields the test fills in, and keeps the cursor, grab,
 * fullscreen, maximize and resize requests in lists, so a test can check what was asked and in
 * which order. Only maximizing and, when granted, resizing change what later queries report; the
 * other requests are just recorded.
 */
#pragma once
// A window that records the cursor and display requests made of it, with
// the monitors and modes a test gives it.
#include <map>
#include <vector>

#include "foundation/graphics/window.hpp"

namespace client_test_support {

class FakeWindow final : public quarn::Window {
public:
    quarn::PhysicalSize inner_size() const override { return size; }
    void request_redraw() override { ++redraws; }
    std::string title() const override { return "Tarvex"; }
    quarn::PhysicalPosition outer_position() const override { return {}; }
    bool is_resizable() const override { return true; }
    quarn::WindowButtons enabled_buttons() const override { return {}; }
    bool is_maximized() const override { return maximized; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    std::optional<std::pair<double, double>> resize_increments() const override { return std::nullopt; }
    double scale_factor() const override { return 1.0; }

    std::expected<void, std::string> set_cursor_position(quarn::PhysicalPosition p) override {
        cursor_moves.push_back(p);
        return {};
    }
    std::expected<void, std::string> set_cursor_grab(quarn::CursorGrabMode mode) override {
        grabs.push_back(mode);
        // The key's presence decides; the bool stored with it is not read, so an entry of false
        // refuses too. The attempt is already recorded by then, which lets a test see a fallback
        // from one mode to another.
        if (refused_grabs.contains(mode)) return std::unexpected(std::string("refused"));
        return {};
    }
    void set_cursor_visible(bool visible) override { cursor_visible.push_back(visible); }
    // Recorded without touching `size` or `maximized`; an empty optional becomes an entry as well.
    void set_fullscreen(std::optional<quarn::Fullscreen> f) override { fullscreen_requests.push_back(f); }
    std::vector<quarn::Monitor> available_monitors() const override {
        ++monitor_queries;
        return monitors;
    }
    std::optional<quarn::Monitor> current_monitor() const override {
        ++monitor_queries;
        return current;
    }
    std::vector<quarn::VideoMode> video_modes(const quarn::Monitor& m) const override {
        ++monitor_queries;
        // A monitor is looked up by its index, and one the test gave no modes yields an empty list
        // rather than an error.
        auto it = modes.find(m.index);
        return it == modes.end() ? std::vector<quarn::VideoMode>{} : it->second;
    }

    std::optional<quarn::PhysicalSize> monitor_size(const quarn::Monitor& m) const override {
        auto it = monitor_sizes.find(m.index);
        if (it == monitor_sizes.end()) return std::nullopt;
        return it->second;
    }
    std::optional<quarn::PhysicalSize> usable_area(const quarn::Monitor& m) const override {
        auto it = usable_areas.find(m.index);
        if (it == usable_areas.end()) return std::nullopt;
        return it->second;
    }
    void set_maximized(bool on) override {
        maximize_requests.push_back(on);
        // Later is_maximized calls report this, but `size` stays as it was.
        maximized = on;
    }
    // A window manager that grants requests takes the size at once.
    void request_inner_size(quarn::PhysicalSize s) override {
        size_requests.push_back(s);
        // With `grants_resizes` off, a request for 800x600 is listed while inner_size still
        // reports 320x240.
        if (grants_resizes) size = s;
    }

    quarn::PhysicalSize size{320, 240};
    bool maximized = false;
    bool grants_resizes = true;
    std::vector<bool> maximize_requests;
    std::vector<quarn::PhysicalSize> size_requests;
    std::map<std::uint32_t, quarn::PhysicalSize> monitor_sizes;
    std::map<std::uint32_t, quarn::PhysicalSize> usable_areas;
    int redraws = 0;
    std::vector<quarn::PhysicalPosition> cursor_moves;
    std::vector<quarn::CursorGrabMode> grabs;
    std::map<quarn::CursorGrabMode, bool> refused_grabs;
    std::vector<bool> cursor_visible;
    std::vector<std::optional<quarn::Fullscreen>> fullscreen_requests;
    std::vector<quarn::Monitor> monitors;
    // Set separately from `monitors`: filling that list leaves this empty, so no current monitor
    // is reported.
    std::optional<quarn::Monitor> current;
    std::map<std::uint32_t, std::vector<quarn::VideoMode>> modes;
    // Mutable because the counted queries are const. The monitor list, the current monitor and the
    // video modes count; monitor_size and usable_area do not.
    mutable int monitor_queries = 0;
};

}  // namespace client_test_support
