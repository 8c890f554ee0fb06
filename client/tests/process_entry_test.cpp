/*
 * Checks the decisions a client process makes around its start: how a panic is written, where
 * audio goes, how the allocator and frame rate are bounded, what window opens, and which messages,
 * maps and start poses are accepted. Functions that just return a decision are fed from tables.
 * What alters the whole process, the environment and the allocator's bounds, runs in a child under
 * EXPECT_EXIT, which reports one line on standard error for the parent to match. The map path test
 * changes the working folder of this process and puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "client/settings/config.hpp"
#include "client/core/game_init.hpp"
#include "client/core/game_plugin_init.hpp"
#include "client/settings/game_settings.hpp"
#include "client/net/map_path_check.hpp"
#include "client/startup/process_entry.hpp"
#include "client/tests/client_test_support.hpp"

namespace {

using namespace client;
using namespace client::process_entry;

TEST(ProcessEntry, PanicLine) {
    // Taken once and used for both the input and the expected text, so the test does not depend on
    // where in the file it stands.
    const auto here = std::source_location::current();
    const std::string loc = fmt::format("{}:{}:{}", here.file_name(), here.line(), here.column());
    EXPECT_EQ(panic_line("main", here, "boom"), "[PANIC] thread=\"main\" loc=" + loc + " msg=boom\n");
    EXPECT_EQ(panic_line("<unnamed>", here, "x"), "[PANIC] thread=\"unnamed\" loc=" + loc + " msg=x\n");
    // A quote or backslash in the thread name is escaped, so the quoted field still ends where it
    // should. The name "<unnamed>" above loses its brackets instead.
    EXPECT_EQ(panic_line("a\"b\\c", here, "x"), "[PANIC] thread=\"a\\\"b\\\\c\" loc=" + loc + " msg=x\n");
}

// The comparison is with the exact text: a number equal to one, such as "01", or a trailing space
// does not count. A null pointer, which is what getenv gives for an unset variable, means no.
TEST(ProcessEntry, EngineInfoOnlyForExactlyOne) {
    EXPECT_TRUE(engine_info_wanted("1"));
    for (const char* v : {"true", "01", "1 ", "", "0"}) EXPECT_FALSE(engine_info_wanted(v)) << v;
    EXPECT_FALSE(engine_info_wanted(nullptr));
}

TEST(ProcessEntry, AudioRoutingFromSettings) {
    struct Case {
        const char* text;
        AudioRouting routing;
    };
    // Either prefix, "alsa_input." or "alsa_output.", is accepted in both fields. "alsa_output"
    // without the dot and "pulse" are ignored, as are null, an empty text and a number. Text that
    // is no JSON object gives an empty routing rather than an error, and one missing field does
    // not affect the other.
    const Case cases[] = {
        {R"({"audio_output_device": "alsa_input.usb-mic", "voice_input_device": "alsa_output.x"})",
         {"alsa_input.usb-mic", "alsa_output.x"}},
        {R"({"audio_output_device": "alsa_output", "voice_input_device": "pulse"})", {}},
        {R"({"audio_output_device": "", "voice_input_device": null})", {}},
        {R"({"audio_output_device": 3})", {}},
        {R"(not json)", {}},
        {R"(["alsa_output.a"])", {}},
        {R"({"voice_input_device": "alsa_input.b"})", {std::nullopt, "alsa_input.b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(audio_routing_from_settings(c.text), c.routing) << c.text;
}

// The routing as the process makes it at start-up: settings.json read from
// the working folder, the variables set in the environment. Each case runs
// in a child process, so that what it sets stays out of this one.
TEST(ProcessEntry, EarlyAudioRoutingSetsThePulseVariables) {
    // In this style the child starts the test program anew and runs this test again up to its own
    // EXPECT_EXIT, so the folder and settings file made before it are made in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* settings;  // null: no file
        const char* result;
    };
    const Case cases[] = {
        {R"({"audio_output_device": "alsa_input.usb-mic", "voice_input_device": "alsa_output.x"})",
         "sink=alsa_input.usb-mic source=alsa_output.x"},
        {R"({"audio_output_device": "alsa_output", "voice_input_device": "pulse"})", "sink=kept source=kept"},
        {R"({"audio_output_device": null, "voice_input_device": "alsa_input.b", "volume": 3})", "sink=kept source=alsa_input.b"},
        {R"({"audio_output_device": "", "voice_input_device": 7})", "sink=kept source=kept"},
        {"not json", "sink=kept source=kept"},
        {nullptr, "sink=kept source=kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no file");
        client_test_support::TempDir dir;
        if (c.settings) std::ofstream(dir / "settings.json") << c.settings;
        // Both variables begin as "kept", so the output tells one left alone from one overwritten,
        // whatever the environment held before. The pattern is anchored at both ends, so any
        // further output on standard error fails the case.
        EXPECT_EXIT(
            {
                ::setenv("PULSE_SINK", "kept", 1);
                ::setenv("PULSE_SOURCE", "kept", 1);
                std::filesystem::current_path(dir.path());
                route_audio_early();
                std::fprintf(stderr, "sink=%s source=%s\n", std::getenv("PULSE_SINK"), std::getenv("PULSE_SOURCE"));
                std::fflush(stderr);
                ::_exit(0);
            },
            testing::ExitedWithCode(0), std::string("^") + c.result + "\n$");
    }
}

// Where a block just over the bound comes from once a far larger one was
// freed: by the allocator's own rule its heap, where it stays held after
// it is freed; with the process's bound the system, which takes it back.
// Each case runs in a child process, so that the bound stays out of this one.
TEST(ProcessEntry, LargeBlocksGoBackToTheSystemAfterALargerOneWasFreed) {
#if defined(TARVEX_ASAN)
    GTEST_SKIP() << "the address sanitizer's allocator maps and keeps blocks by its own rules";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static, so the lambda can use it without a capture, and volatile, so the compiler cannot
    // drop an allocation whose memory is not otherwise used.
    static void* volatile kept = nullptr;
    const auto from_where = [](bool bound) {
        // Has to come before the large block is freed: glibc raises its own mapping threshold when
        // a mapped block is freed, and stops doing so once the threshold has been set explicitly.
        if (bound) return_large_blocks_to_the_system();
        // 16 MiB is far above glibc's starting threshold of 128 KiB, so the block is mapped, yet
        // below the limit up to which the threshold may rise on a 64-bit system. Freeing it
        // therefore lifts the threshold to about 16 MiB.
        constexpr std::size_t huge = 16u << 20;
        kept = std::malloc(huge);
        std::memset(kept, 1, huge);
        std::free(kept);
        // Bytes now held in separately mapped blocks. It is read after the large block is gone, so
        // a rise can come only from the next allocation.
        const std::size_t mapped = ::mallinfo2().hblkhd;
        // One page over the bound: large enough to be mapped when the bound is set, and well under
        // the raised threshold when it is not.
        kept = std::malloc(LARGE_BLOCK_BYTES + 4096);
        std::memset(kept, 1, LARGE_BLOCK_BYTES + 4096);
        const bool system = ::mallinfo2().hblkhd > mapped;
        std::free(kept);
        std::fprintf(stderr, "%s\n", system ? "system" : "heap");
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(from_where(false), testing::ExitedWithCode(0), "^heap\n$");
    EXPECT_EXIT(from_where(true), testing::ExitedWithCode(0), "^system\n$");
}

// A frame's worth of small blocks freed at once, as the graphics driver does
// each frame: by the allocator's rule (fixed once the large-block bound is
// set) the heap's top goes back to the system and faults in again on the
// next frame; with the process's bounds the heap keeps it.
TEST(ProcessEntry, AFramesSmallBlocksStayInTheHeapOnceFreed) {
#if defined(TARVEX_ASAN)
    GTEST_SKIP() << "the address sanitizer's allocator maps and keeps blocks by its own rules";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 64 blocks of 64 KiB make 4 MiB in all, far more than the 128 KiB of free space glibc leaves
    // at the heap's top by default.
    static void* volatile blocks[64] = {};
    const auto after_free = [](bool bounds) {
        // The other branch fixes just the mapping threshold, so both runs serve the blocks from
        // the heap and differ in when its top is given back.
        if (bounds) {
            return_large_blocks_to_the_system();
        } else {
            ::mallopt(M_MMAP_THRESHOLD, int(LARGE_BLOCK_BYTES));
        }
        // Must stay below LARGE_BLOCK_BYTES, or each block would be mapped by itself and not show
        // in the heap's size.
        constexpr std::size_t block = 64 * 1024;
        for (auto& b : blocks) {
            b = std::malloc(block);
            std::memset(b, 1, block);
        }
        // The size of the heap without mapped blocks, read while all 64 blocks are in use. If it
        // is smaller after the frees, the top went back to the system.
        const std::size_t held = ::mallinfo2().arena;
        for (auto& b : blocks) std::free(b);
        const bool kept = ::mallinfo2().arena >= held;
        std::fprintf(stderr, "%s\n", kept ? "kept" : "returned");
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(after_free(false), testing::ExitedWithCode(0), "^returned\n$");
    EXPECT_EXIT(after_free(true), testing::ExitedWithCode(0), "^kept\n$");
}

TEST(ProcessEntry, FrameRateCap) {
    struct Case {
        std::uint32_t fps_cap;
        bool background;
        std::uint32_t cap;
    };
    // Zero means no cap and stays zero even in the background. Otherwise a background window is
    // held to 60, so 144 becomes 60 while 30 stays, and a window in front is held to 10000.
    const Case cases[] = {{0, true, 0}, {0, false, 0}, {30, true, 30}, {144, true, 60},
                          {20000, false, 10000}, {1000, false, 1000}};
    for (const auto& c : cases) EXPECT_EQ(frame_rate_cap(c.fps_cap, c.background), c.cap) << c.fps_cap;
}

TEST(ProcessEntry, RealClockFrameCap) {
    struct Case {
        std::uint32_t cap;
        bool background, scripted, bot;
        std::uint32_t result;
    };
    // The tighter limits apply only in the background, and then the lower of cap and limit wins: 8
    // and 1 stay as they are. A scripted client without a cap remains uncapped, whereas a bot gets
    // its limit even then.
    const Case cases[] = {
        {1000, false, true, true, 1000},  // a watched window keeps its cap
        {1000, true, false, false, 1000},
        {60, true, true, false, SCRIPTED_BACKGROUND_FRAME_CAP},
        {0, true, true, false, 0},
        {8, true, true, false, 8},
        {60, true, true, true, BOT_BACKGROUND_FRAME_CAP},
        {0, true, true, true, BOT_BACKGROUND_FRAME_CAP},  // no cap is no ceiling for a bot
        {1, true, true, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(real_clock_frame_cap(c.cap, c.background, c.scripted, c.bot), c.result)
            << c.cap << " " << c.background << c.scripted << c.bot;
}

TEST(ProcessEntry, WindowAttributes) {
    GameSettings settings;
    // Differs from every override in the table, so the size shows whether it came from the
    // settings or from the override.
    settings.resolution = {1600, 900};
    struct Case {
        WindowMode mode;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> resolution;
        bool background;
        bool fullscreen;
        std::optional<quarn::PhysicalSize> size;
        // These two defaults fit an ordinary client, so just the bot cases spell them out.
        bool bot = false;
        bool visible = true;
    };
    // Borderless fills the screen, and then has no size of its own, only without an override and
    // not in the background. In the other cases the override's size goes before the one in the
    // settings. Exclusive mode also opens as a plain window of that size.
    const Case cases[] = {
        {WindowMode::Borderless, std::nullopt, false, true, std::nullopt},
        {WindowMode::Borderless, std::pair{800u, 600u}, false, false, quarn::PhysicalSize{800, 600}},
        {WindowMode::Borderless, std::nullopt, true, false, quarn::PhysicalSize{1600, 900}},
        {WindowMode::Exclusive, std::nullopt, false, false, quarn::PhysicalSize{1600, 900}},
        {WindowMode::Windowed, std::pair{320u, 240u}, true, false, quarn::PhysicalSize{320, 240}},
        // A hosted bot's window never shows over the host's; a bot brain in
        // a window of its own does.
        {WindowMode::Windowed, std::pair{200u, 150u}, true, false, quarn::PhysicalSize{200, 150}, true, false},
        {WindowMode::Windowed, std::nullopt, false, false, quarn::PhysicalSize{1600, 900}, true, true},
    };
    for (const auto& c : cases) {
        settings.window_mode = c.mode;
        ClientConfig config;
        config.resolution_override = c.resolution;
        config.background_window = c.background;
        const auto a = initial_window_attributes(settings, config, c.bot);
        EXPECT_EQ(a.title, "Tarvex");
        EXPECT_EQ(a.fullscreen, c.fullscreen);
        EXPECT_EQ(a.inner_size, c.size);
        // A background window must not take the focus when it opens.
        EXPECT_EQ(a.active, !c.background);
        EXPECT_EQ(a.visible, c.visible);
    }
}

TEST(SignOn, HexShortAndDuplicateSuppression) {
    std::array<std::uint8_t, 32> d{};
    d[0] = 0x0a;
    d[1] = 0xff;
    d[2] = 0x01;
    d[3] = 0x20;
    // A byte far past the first four, set to show that the short form stops there. The leading
    // zero of 0x0a has to stay, or the text would shift by a digit.
    d[31] = 0x99;
    EXPECT_EQ(game_init::hex_short(d), "0aff0120");

    VecDeque<std::uint32_t> seen;
    seen.reserve(256);
    // Fills the window with 0 to 255, each new and therefore accepted. The oldest and the newest
    // are then both refused as repeats.
    for (std::uint32_t s = 0; s < 256; ++s) EXPECT_TRUE(game_init::accept_reliable_seq(seen, s));
    EXPECT_FALSE(game_init::accept_reliable_seq(seen, 0));
    EXPECT_FALSE(game_init::accept_reliable_seq(seen, 255));
    EXPECT_TRUE(game_init::accept_reliable_seq(seen, 256));  // evicts 0
    EXPECT_EQ(seen.size(), 256u);
    // Number 0 was pushed out, so it passes as new again. The window remembers the last 256
    // numbers rather than a highest one, which is why a lower number is not refused as such.
    EXPECT_TRUE(game_init::accept_reliable_seq(seen, 0));
    EXPECT_FALSE(game_init::accept_reliable_seq(seen, 256));
}

TEST(SignOn, ServerNamedMapMustBeAPlainFileUnderDataMaps) {
    client_test_support::TempDir dir;
    const auto before = std::filesystem::current_path();
    // The paths under test are relative, so the working folder decides which files they name.
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories("data/maps/a");
    std::ofstream("data/maps/a/m.glb") << "x";
    // Really exists, so the path that climbs out to it is refused for its form and not because the
    // file is missing.
    std::ofstream("secret.glb") << "x";
    EXPECT_EQ(map_path_check::checked_map_path("data/maps/a/m.glb"), "data/maps/a/m.glb");
    // Several of these name an existing file once resolved, such as the ones with "..", a doubled
    // slash or a leading "./", and are refused all the same. The rest are absolute, empty, a
    // folder, a missing file, outside data/maps, or contain a backslash or line break.
    for (const char* refused : {"/etc/passwd", "data/maps/../../secret.glb", "data/maps/a/../a/m.glb", "data\\maps\\a\\m.glb",
                                "data/maps/a/m.glb\n", "data/maps/a", "data/maps/a/missing.glb", "secret.glb",
                                "data/maps//a/m.glb", "./data/maps/a/m.glb", ""})
        EXPECT_FALSE(map_path_check::checked_map_path(refused)) << refused;
    // Restored while the temporary folder still exists, so later tests do not run in a folder that
    // has been removed.
    std::filesystem::current_path(before);
}

TEST(PluginInit, StartPoseBySide) {
    using game::Team;
    using Spawns = std::vector<std::tuple<glm::vec3, float>>;
    // The x values tell the result apart: 1 is red's first spawn, 2 is blue's, and 9 would mean
    // that a later entry of the list was taken.
    const Spawns red{{glm::vec3(1, 0, 0), 0.0f}, {glm::vec3(9, 9, 9), 0.0f}};
    const Spawns blue{{glm::vec3(2, 0, 0), 0.0f}};
    struct Case {
        Team team;
        bool swapped;
        const Spawns* red;
        const Spawns* blue;
        float x;
    };
    const Spawns none;
    // Swapped sides send red to blue's spawns and the other way round. A spectator gets red's even
    // when swapped. If the chosen list is empty the other one is used, as in the last two cases.
    const Case cases[] = {
        {Team::Red, false, &red, &blue, 1},      {Team::Red, true, &red, &blue, 2},
        {Team::Blue, true, &red, &blue, 1},      {Team::Blue, false, &red, &blue, 2},
        {Team::Spectator, true, &red, &blue, 1}, {Team::Blue, false, &red, &none, 1},
        {Team::Red, false, &none, &blue, 2},
    };
    for (const auto& c : cases) {
        auto pose = game_plugin_init::choose_start_pose(c.team, c.swapped, *c.red, *c.blue);
        ASSERT_TRUE(pose);
        EXPECT_EQ(pose->feet.x, c.x) << int(c.team) << c.swapped;
    }
    // With no spawn on either side there is no pose at all, so a caller has to check before using
    // it.
    EXPECT_FALSE(game_plugin_init::choose_start_pose(Team::Red, false, none, none));
}

TEST(PluginInit, StartPoseLine) {
    const std::vector<std::tuple<glm::vec3, float>> red{{glm::vec3(10, 2, -5), std::numbers::pi_v<float> / 2}};
    auto pose = game_plugin_init::choose_start_pose(game::Team::Red, false, red, {});
    ASSERT_TRUE(pose);
    // The eye is 1.8 above the feet, so a spawn at height 2 gives 3.8.
    EXPECT_EQ(pose->eye, glm::vec3(10, 3.8f, -5));
    EXPECT_NEAR(pose->feet.y, 2.0f, 1e-6f);
    // The line shows the feet, not the eye, and turns the yaw from radians into degrees: half of
    // pi is written as 90.
    EXPECT_EQ(game_plugin_init::start_pose_line(*pose), "Set initial player position and yaw to [10.0, 2.0, -5.0] yaw=90 deg");
}

}  // namespace
