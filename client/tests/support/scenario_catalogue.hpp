#pragma once
// One row of the scenario catalogue: what a registered constructor must build,
// checked against the registry. The scenario families' tests each hold a table
// of these rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/core/test_player_setup.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/test_scenarios/registry.hpp"

namespace scenario_catalogue {

inline constexpr std::uint32_t MIN_SCRIPTED_TICKS = client::test_player_setup::MIN_SCENARIO_TICKS;

struct CatalogueRow {
    // Position in the registry.
    std::size_t row;
    std::string_view name;
    std::string_view map;
    std::optional<client::test_input::TestRole> role;
    // The frames' ticks added up.
    std::uint32_t ticks;
    // FNV-1a 64 of the frames' and assertions' debug text. Floats print as
    // their shortest round-trip form, so equal text means equal bits.
    std::uint64_t payload;
    // Start-up stops it: a scripted run under the minimum.
    bool refused;
};

inline std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

inline std::string frames_text(std::span<const client::test_input::InputFrame> frames) {
    std::string text;
    for (const auto& f : frames) text += client::debug_text(f, false) + "\n";
    return text;
}

// For the shared frame builders, which other families' scenarios open with.
inline std::uint64_t frames_digest(std::span<const client::test_input::InputFrame> frames) {
    return fnv1a64(frames_text(frames));
}

inline std::uint64_t payload_digest(const client::TestScenario& s) {
    std::string text = frames_text(s.frames);
    for (const auto& a : s.assertions) text += client::debug_text(a, false) + "\n";
    return fnv1a64(text);
}

// Builds the row's scenario through the registry and compares every column.
inline void expect_row(const CatalogueRow& r) {
    SCOPED_TRACE(std::string(r.name));
    const auto& registry = client::SCENARIO_REGISTRY;
    ASSERT_LT(r.row, registry.size());
    const client::ScenarioEntry& entry = registry[r.row];
    ASSERT_EQ(entry.name, r.name);
    ASSERT_NE(entry.make, nullptr) << "not built";
    const client::TestScenario s = entry.make();
    EXPECT_EQ(s.name, r.name);
    EXPECT_EQ(s.map, r.map);
    EXPECT_EQ(s.role, r.role);
    EXPECT_EQ(s.duration_ticks(), r.ticks);
    EXPECT_EQ(payload_digest(s), r.payload) << std::hex << "0x" << payload_digest(s);
    EXPECT_EQ(!s.is_bot && s.duration_ticks() < MIN_SCRIPTED_TICKS, r.refused);
}

}  // namespace scenario_catalogue
