// Construction of the client's state from the command line.
#include "client/core/game_new.hpp"

#include <fmt/core.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "client/core/game_struct.hpp"
#include "client/core/test_player_setup.hpp"
#include "client/util/exit_process.hpp"
#include "client/presentation/game_grenade.hpp"
#include "client/test_scenarios/registry.hpp"
#include "client/ui/crosshair_presets.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace game_new {
namespace {

// It sits outside the unnamed namespace's reach only through a using-declaration: game_struct
// below, in this same source file, names it so that both halves log under one target.
constexpr std::string_view LOG_GAME_NEW = "client::game_new";

// Order matters twice: the lookup returns the first match, and the unknown-name warning lists the
// names as they stand here. The name is what the command line is matched against, and it need not
// resemble its function, as X_WITH_DOT and preset_x_only show. Storing function pointers means a
// configuration is built only for the preset that is picked.
constexpr CrosshairPreset kPresets[] = {
    {"CLASSIC_GREEN", &crosshair::preset_classic_green},   {"TINY_CYAN_DOT", &crosshair::preset_tiny_cyan_dot},
    {"T_SHAPE_WHITE", &crosshair::preset_t_shape_white},   {"DYNAMIC_YELLOW", &crosshair::preset_dynamic_yellow},
    {"SNIPER_DOT_RING", &crosshair::preset_sniper_dot},      {"X_WITH_DOT", &crosshair::preset_x_only},
    {"RING_PLUS_DOT", &crosshair::preset_ring_plus},
};

// Bytes outside A to Z pass through unchanged, so the result does not depend on the locale: 'G'
// becomes 'g', while '_' and digits stay as they are.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The length test comes first because the loop indexes both views by the length of `a`.
// "Classic_green" matches CLASSIC_GREEN, but the same text with a trailing space fails on length;
// nothing is trimmed.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// A raw string, so the quotes and the nested r#" blocks stand unescaped. The sphere is drawn in
// the Forward pass alone, blended by source alpha: it is tested against depth but does not write
// it, so it hides behind walls without blocking what is drawn after it. The names `color` and
// `alpha` must agree between the property group and the fragment shader.
constexpr std::string_view kBlastIndicatorShader = R"ron((
    name: "BlastIndicator",
    resources: [
        (name: "properties", kind: PropertyGroup([
            (name: "color", kind: Vector3(value: (1.0, 1.0, 1.0))),
            (name: "alpha", kind: Float(value: 1.0)),
        ]), binding: 0),
        (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    ],
    disabled_passes: ["GBuffer", "DirectionalShadow", "SpotShadow", "PointShadow"],
    passes: [
        (
            name: "Forward",
            draw_parameters: DrawParameters(
                cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true),
                depth_write: false,
                stencil_test: None,
                depth_test: Some(LessOrEqual),
                blend: Some(BlendParameters(
                    func: BlendFunc(sfactor: SrcAlpha, dfactor: OneMinusSrcAlpha,
                                    alpha_sfactor: SrcAlpha, alpha_dfactor: OneMinusSrcAlpha),
                    equation: BlendEquation(rgb: Add, alpha: Add),
                )),
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None,
            ),
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;

                void main() {
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;

                void main() {
                    FragColor = vec4(properties.color, properties.alpha);
                }
            "#,
        ),
    ],
))ron";

constexpr std::uint32_t kRings = 40;
constexpr std::uint32_t kSegments = 40;
// One more vertex than segments, 41 for 40.
constexpr std::uint32_t kVerticesPerRing = kSegments + 1;
// Both shells together: 2 * 41 * 41 = 3362 vertices. This and the triangle count only size the
// reservations, so a wrong value would cost a reallocation or spare memory, not a wrong mesh.
constexpr std::size_t kSphereVertices = 2 * (kRings + 1) * kVerticesPerRing;
// Two shells of 40 * 40 quads with two triangles each: 6400.
constexpr std::size_t kSphereTriangles = 2 * kRings * kSegments * 2;

}  // namespace

// The span views a constant table, so it and the names in it stay valid for the whole run.
std::span<const CrosshairPreset> crosshair_presets() { return kPresets; }

// The pointer leads into the constant table and is never owned by the caller; null means no name
// matched.
const CrosshairPreset* find_crosshair_preset(std::string_view text) {
    for (const CrosshairPreset& p : kPresets)
        if (equals_ascii_case_insensitive(p.display_name, text)) return &p;
    return nullptr;
}

std::string_view blast_indicator_shader_text() { return kBlastIndicatorShader; }

// The text is compiled in, so a parse error means the literal above was edited badly, not that a
// user's file is broken; that is why it ends the program instead of being returned. Each call
// parses afresh.
quarn::ShaderAsset make_blast_indicator_shader() {
    auto definition = quarn::ShaderDefinition::from_str(kBlastIndicatorShader);
    if (!definition)
        quarn::fatal_contentf("FATAL: BlastIndicator shader RON failed to parse: {}", definition.error().to_string());
    return quarn::ShaderAsset(std::move(*definition));
}

// Both shells go into one pair of vectors and so become a single surface. The vertices are then
// handed over as raw bytes with a separate layout description.
quarn::SurfaceData make_blast_indicator_surface() {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(kSphereVertices);
    triangles.reserve(kSphereTriangles);
    game_grenade::make_double_shell_sphere(kRings, kSegments, kVerticesPerRing, 1.0f, false, vertices, triangles);
    game_grenade::make_double_shell_sphere(kRings, kSegments, kVerticesPerRing, 0.99f, true, vertices, triangles);
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    // Copying bytes relies on StaticVertex being trivially copyable and on static_vertex_layout()
    // describing exactly that struct; change the two together.
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer =
        quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()), std::move(bytes));
    if (!buffer) quarn::invariant_failed("blast indicator vertices must match the static layout");
    return quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles)));
}

}  // namespace game_new

namespace game_struct {
namespace {

using game_new::LOG_GAME_NEW;

// Changes the loaded settings in memory, before Game::create reads them. Clearing the monitor
// index also matters later: with a saved Borderless mode on monitor 1, the fullscreen option
// leaves Borderless without an index, so `pending_settings_apply` comes out false.
void apply_setting_overrides(const ClientConfig& config, GameSettings& settings) {
    if (config.master_volume_override) settings.master_volume = *config.master_volume_override;
    if (config.fullscreen) {
        settings.window_mode = WindowMode::Borderless;
        settings.monitor_index.reset();
    }
}

// An unknown name is not fatal: the saved crosshair stays and the warning lists what could have
// been typed.
void apply_crosshair_preset(const std::string& text, GameSettings& settings) {
    if (const auto* preset = game_new::find_crosshair_preset(text)) {
        quarn::log::info(LOG_GAME_NEW, "[CROSSHAIR] Applying preset override: {}", preset->display_name);
        settings.crosshair.default_style = preset->make();
        return;
    }
    std::string names;
    for (const auto& p : game_new::crosshair_presets()) {
        if (!names.empty()) names += ", ";
        names += p.display_name;
    }
    quarn::log::warn(LOG_GAME_NEW, "[CROSSHAIR] Unknown preset: {} (available: {})", text, names);
}

// The state before any spawn or server message: a living spectator with full health, off the
// ground, holding the pistol. When a map is already loaded, plugin_init later replaces the
// position and yaw set here.
PlayerController make_local_player(std::uint32_t money) {
    PlayerController p;
    auto& s = p.state;
    s.yaw = std::numbers::pi_v<float>;
    s.health = game::Hp(100.0f);
    // The timers start at 1 instead of 0, so a grounding or jump does not read as having just
    // happened.
    s.air_jump_press_time = 1.0f;
    s.time_since_grounded = 1.0f;
    s.time_since_last_jump = 1.0f;
    s.is_alive = true;
    s.team = Team::Spectator;
    s.is_grounded = false;
    s.was_grounded = false;

    auto& w = p.weapons;
    w.knife = game::weapon::Weapon(WeaponType::Knife);
    w.knife.ammo = 0;
    w.knife.reserve = 0;
    w.knife.chamber_loaded = true;
    w.pistol = game::weapon::Weapon(WeaponType::Pistol);
    // The pistol is held through an optional-like member, so it must be assigned before it is
    // reached with the arrow.
    w.pistol->chamber_loaded = true;
    w.primary.reset();
    w.offhand.reset();
    w.utility.clear();
    w.current_slot = WeaponSlot::Pistol;
    w.previous_slot.reset();
    w.money = money;
    w.offhand_held = false;
    return p;
}

}  // namespace

// Works out everything that depends on the options in locals first, then fills a default Game from
// them. `config` is edited along the way and still read near the end, so it is moved into the
// result only after its last use.
Game Game::create(ClientConfig config, GameServices services) {
    // 1-3: settings, probed before anything reads them.
    const bool settings_present = GameSettings::file_present();
    GameSettings settings = GameSettings::load();
    apply_setting_overrides(config, settings);
    // From here on `config.player_name` holds the name to play under, and connect_request sends
    // that one.
    config.player_name = config.played_name(settings.player_name);
    // 4.
    if (config.crosshair_preset) apply_crosshair_preset(*config.crosshair_preset, settings);
    // 5.
    std::string direct_connect_address = fmt::format("127.0.0.1:{}", game_new::DEFAULT_GAME_PORT);

    // 6: the scenario, and with it the first state.
    std::optional<TestInputPlayer> test_player;
    // Handshaking makes plugin_init try to connect. It is chosen for a scenario, a hosted map or a
    // given map path; with none of these the client opens on the main menu.
    GameState first_state = GameState::MainMenu;
    if (config.test_scenario) {
        const ScenarioEntry* entry = test_scenarios::find_scenario(*config.test_scenario);
        // The entry is dereferenced below, so an unknown name has to end the process here.
        if (!entry) {
            fmt::print(stderr, "[TEST] Unknown scenario: {}\n", *config.test_scenario);
            fmt::print(stderr, "[TEST] Use --list-scenarios to see available scenarios\n");
            client::exit_process(1);
        }
        // A listed row whose scenario is not written yet is refused, never
        // run as a pass.
        if (!entry->make) {
            fmt::print(stderr, "[TEST] Scenario '{}' is listed but not built yet; refusing to run it\n", entry->name);
            client::exit_process(EXIT_REFUSED);
        }
        TestScenario scenario = entry->make();
        // A map given on the command line wins over the scenario's own. This has to read
        // `scenario.map` before the scenario is moved into the test player.
        if (config.map_path.empty()) {
            config.map_path = scenario.map;
            quarn::log::info(LOG_GAME_NEW, "[TEST] Using map from scenario: {}", config.map_path);
        }
        test_player = test_player_setup::make_test_player(std::move(scenario), *services.wall_clock);
        first_state = GameState::Handshaking;
    } else if (config.host_map || !config.map_path.empty()) {
        first_state = GameState::Handshaking;
    }

    // 7.
    std::uint32_t starting_money = 800;
    if (config.starting_money) {
        starting_money = *config.starting_money;
        quarn::log::info(LOG_GAME_NEW, "[TEST] Starting money override: ${}", starting_money);
    }

    // 8.
    std::optional<std::shared_ptr<ShaderWatcher>> shader_watcher;
    // Only a client that hosts its map watches the shader files; otherwise the optional stays
    // empty and the update step skips the reload check.
    if (config.host_map) shader_watcher = std::make_shared<ShaderWatcher>(ShaderWatcher::start());

    // 9.
    LocalStats local_stats = LocalStats::load();

    Game g;
    g.services = services;
    g.settings = std::move(settings);
    g.direct_connect_address = std::move(direct_connect_address);
    g.test_player = std::move(test_player);
    g.game_state = first_state;
    g.shader_watcher = std::move(shader_watcher);
    // These three are copied out before `local_stats` is moved from a few lines down; the order
    // cannot be swapped.
    g.my_ranks = local_stats.ranks;
    g.my_career = local_stats.career;
    g.my_weapons = local_stats.weapons;
    g.local_stats = std::move(local_stats);
    // 10, 11 (the placeholder viewmodels are the defaults).
    g.player = make_local_player(starting_money);
    // 12, 13.
    g.blast_indicator_shader =
        quarn::ResourceHandle<quarn::ShaderAsset>::new_embedded(game_new::make_blast_indicator_shader());
    g.blast_indicator_surface =
        quarn::ResourceHandle<quarn::SurfaceData>::new_embedded(game_new::make_blast_indicator_surface());
    // 14.
    auto socket = NetworkSocket::bind("0.0.0.0:0");
    // Port 0 lets the system choose any free port, so several clients can run on one machine.
    if (!socket) quarn::fatal_contentf("FATAL: failed to bind probe socket for server discovery: {}", socket.error());
    g.probe_socket = std::make_shared<NetworkSocket>(std::move(*socket));
    // 15.
    g.updater = Updater{};
    g.updater.base_url = config.update_url;
    g.official_servers = OfficialServers{};
    // 16: two readings, registry first.
    g.voice_decoder = VoiceStreamRegistry(*services.clock);
    g.voice_playback = VoicePlayback(*services.clock);

    // 17.
    const bool first_launch = !settings_present && !config.test_scenario && !config.host_map;
    // The three flags rise together, opening the name entry when no settings file was found. A
    // scenario or a hosted map keeps them down even then, since a run of that kind should not wait
    // for typing.
    g.text_input_active = first_launch;
    g.editing_player_name = first_launch;
    g.force_name_entry = first_launch;
    // Exclusive mode always needs the later apply, Borderless only when a particular monitor was
    // saved.
    g.pending_settings_apply =
        g.settings.window_mode == WindowMode::Exclusive ||
        (g.settings.window_mode == WindowMode::Borderless && g.settings.monitor_index.has_value());
    g.observer = config.observer;
    // Last use of `config`: the update address, the observer flag and the scenario test above all
    // read it first.
    g.config = std::move(config);

    // Working capacities of the containers filled every frame or tick.
    g.seen_event_ids.reserve(256);
    // Only capacity is reserved; the containers stay empty, and growing past these figures still
    // works at the price of an allocation.
    g.frame_times.reserve(500);
    g.predicted_states.reserve(512);
    g.input_backup_ring.reserve(16);
    g.frame_time_sparkline.reserve(64);
    g.ping_history.reserve(32);
    g.combat_log.reserve(12);
    g.scratch_ids.reserve(16);
    g.scratch_remote_samples.reserve(16);
    g.scratch_input_batch.reserve(16);
    return g;
}

}  // namespace game_struct
}  // namespace client
