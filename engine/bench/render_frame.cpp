// Whole frames of the example map seen from a red spawn point at eye height,
// 1280 x 720, with the client's quality settings and a sun.
//
// BM_FrameGl: Renderer::render_frame on llvmpipe (SDL offscreen), with a
// glFinish after each frame so the GPU work is inside the time; counters are
// the renderer's draw calls and triangles per frame. The budget is 16.7 ms.
//
// BM_FramePassesGl: the same frames with the debug scopes' timing mode on (a
// glFinish at every scope boundary), reported as milliseconds per frame for
// each pass, next to one 1280 x 720 full-screen copy timed in the same run,
// and as multiples of that copy (the *_copies counters: comparable across
// busy and quiet moments and across LP_NUM_THREADS settings, which the label
// names). gbuffer_overdraw is the G-buffer pass's fragments that passed the
// depth test per pixel (a samples-passed query around its scope). The waits
// stretch the frame a little; the shares are what counts. Set
// RENDER_FRAME_SCOPES=1 to print every scope's own time once, and
// RENDER_FRAME_CPU_TIME=1 to time with the process's CPU time (all threads)
// instead of the wall clock, which a loaded machine stretches, and
// RENDER_FRAME_PNG=<file> to write the GL rig's first frame after its
// warm-up as a screenshot, for comparing pictures across builds. Medians:
//   --benchmark_filter=BM_FramePassesGl --benchmark_repetitions=5
//
// BM_FramePassesGlOneThread: BM_FramePassesGl's counters from a child run
// of this executable with LP_NUM_THREADS=1 (llvmpipe takes its thread
// count once per process), one child per iteration, so one run of the
// benchmark reports both thread counts side by side. Skipped where this
// run has one thread already.
//
// BM_FrameRecording: the same render_frame against the recording back end:
// the renderer's own CPU work, the fake's bookkeeping included. Goal: 2 ms.
//
// Run from the build's bin folder, after the data step:
//   SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./bench_render_frame
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <glm/ext/quaternion_trigonometric.hpp>

#include "engine/core/renderer.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/blit.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/graphics/scope_timer.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/server.hpp"

namespace render_frame_bench {

using namespace quarn;
namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr int kWarmUpFrames = 5;

// The renderer settings the client applies when its window opens.
QualitySettings client_quality_settings() {
    QualitySettings q;
    q.point_shadow_map_size = q.spot_shadow_map_size = q.csm_shadow_map_size = 2048;
    q.point_shadows_enabled = q.spot_shadows_enabled = q.csm_enabled = true;
    q.point_shadow_precision = q.spot_shadow_precision = q.csm_precision = ShadowMapPrecision::Full;
    q.point_soft_shadows = q.spot_soft_shadows = q.csm_soft_shadows = true;
    q.point_shadow_distance = q.spot_shadow_distance = 20.0f;
    q.point_shadow_fade_range = q.spot_shadow_fade_range = 1.0f;
    q.ssao_enabled = false;
    q.ssao_radius = 0.5f;
    q.light_scatter_enabled = false;
    q.parallax_mapping_enabled = false;
    q.occlusion_culling_enabled = q.light_occlusion_culling_enabled = false;
    q.fxaa_enabled = true;
    return q;
}

// The client's map load decides which meshes cast shadows: only the
// "shadow_blocker_" volumes (drawn forward), never the map's visible meshes
// nor the sky dome (drawn forward too). Without it the dome would shadow
// the whole map from the sun.
void cast_shadows_as_the_client_does(Graph& graph) {
    for (auto&& [h, node] : graph.pool_mut().pairs()) {
        Mesh* mesh = node.cast<Mesh>();
        if (!mesh) continue;
        const std::string_view name = node.base().name().view();
        const bool blocker = name.find("shadow_blocker_") != std::string_view::npos;
        const bool sky = name.find("sky_dome") != std::string_view::npos;
        mesh->base.set_cast_shadows(blocker);
        if (blocker || sky) mesh->set_render_path(RenderPath::Forward);
    }
}

// The client's map load hides the volumes that only the game logic uses
// (kill zones, bomb zones and markers, invisible walls, callout areas,
// spawn markers) and the breakable panes' shadow blockers. Drawn here, the
// see-through ones would be shaded in the G-buffer only to be discarded.
// Names are matched as the map's classification matches them: lower case,
// anywhere in the name, the first rule deciding.
void hide_what_the_client_hides(Graph& graph) {
    for (auto&& [h, node] : graph.pool_mut().pairs()) {
        if (!node.cast<Mesh>()) continue;
        std::string name(node.base().name().view());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
        bool hidden = false;
        if (has("kill_zone") || has("killzone")) hidden = true;
        else if (has("glass_window_breakable")) hidden = has("shadow_blocker_");
        else if (has("bomb_zone_red") || has("bomb_zone_blue") || has("bomb_marker") || has("invisible_col"))
            hidden = true;
        else if (has("sky_dome")) hidden = false;
        else if (has("area_")) hidden = true;
        else if (has("shadow_blocker_") || has("ambience_") || has("hdri_")) hidden = false;
        else if (has("spawn")) hidden = true;
        if (hidden) node.base_mut().set_visibility(false);
    }
}

// The example map with a camera on a red spawn point and a sun. Each rig
// loads its own copy: the GPU caches keep their slots in the resources, so
// two renderers must not share them.
struct MapScene {
    std::shared_ptr<ResourceHub> hub;
    SceneContainer scenes{quarn_sound::SoundEngine::without_device()};
    PoolHandle<Scene> handle;
    ObjectPool<UiContext> interfaces;
    std::string error;

    MapScene() {
        const fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "data";
        const fs::path map = root / "maps/_tests/example_map/map_baked.glb";
        if (!fs::exists(map)) {
            error = "no generated game data next to the benchmark";
            return;
        }
        hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(2).value(),
                                            ResourceRegistryLocation{root / "resources.registry", root});
        initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        Scene scene = Scene::create();
        const auto model = hub->request<Model>(map);
        if (model.wait() != LoadStateKind::Ok) {
            error = "the example map did not load: " + model.summary();
            return;
        }
        if (auto made = instantiate(model, scene); !made) {
            error = "the example map did not instantiate: " + made.error();
            return;
        }
        // Every texture and shader the map names, so no frame waits on one.
        for (std::size_t known = 0; known != hub->resources().size();) {
            const std::vector<UntypedResourceHandle> all = hub->resources();
            known = all.size();
            for (const UntypedResourceHandle& resource : all) (void)resource.wait();
        }
        cast_shadows_as_the_client_does(scene.graph);
        hide_what_the_client_hides(scene.graph);
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene.graph.update(glm::vec2(kWidth, kHeight), 1.0f / 192.0f, switches);

        const Node* spawn = nullptr;
        for (const auto& [h, node] : scene.graph.pool().pairs())
            if (node.base().name() == InternedString("spawn_red_3")) spawn = &node;
        if (!spawn) {
            error = "the example map has no spawn_red_3";
            return;
        }
        // Eye height over the spawn marker, facing where the marker points.
        const glm::mat4& marker = spawn->base().global_transform();
        glm::quat facing = glm::quat_cast(glm::mat3(glm::normalize(glm::vec3(marker[0])),
                                                          glm::normalize(glm::vec3(marker[1])),
                                                          glm::normalize(glm::vec3(marker[2]))));
        glm::vec3 eye = glm::vec3(marker[3]) + glm::vec3(0, 1.7f, 0);
        // RENDER_FRAME_EYE="x,y,z,yaw,pitch" (radians; yaw as the spawn
        // markers turn, 0 facing -z) moves the camera, to compare pictures
        // of other views.
        if (const char* at = std::getenv("RENDER_FRAME_EYE")) {
            float yaw = 0.0f, pitch = 0.0f;
            if (std::sscanf(at, "%f,%f,%f,%f,%f", &eye.x, &eye.y, &eye.z, &yaw, &pitch) != 5) {
                error = "RENDER_FRAME_EYE wants x,y,z,yaw,pitch";
                return;
            }
            facing = glm::angleAxis(yaw, glm::vec3(0, 1, 0)) * glm::angleAxis(pitch, glm::vec3(1, 0, 0));
        }
        CameraBuilder(BaseBuilder().with_local_transform(
                          TransformBuilder().with_local_position(eye).with_local_rotation(facing).build()))
            .with_projection(PerspectiveProjection{1.2f, 0.05f, 500.0f})
            .build(scene.graph);
        // Late afternoon: turned about the vertical, tilted 50 degrees down.
        const glm::quat sun = glm::angleAxis(0.6f, glm::vec3(0, 1, 0)) * glm::angleAxis(-0.87f, glm::vec3(1, 0, 0));
        DirectionalLightBuilder(
            BaseLightBuilder(BaseBuilder().with_local_transform(
                                 TransformBuilder().with_local_position({0, 50, 0}).with_local_rotation(sun).build()))
                .with_intensity(2.0f))
            .build(scene.graph);
        scene.graph.update(glm::vec2(kWidth, kHeight), 1.0f / 192.0f, switches);
        handle = scenes.add(std::move(scene));
    }
};

// A back end, the map and a renderer past its first frames, made on first
// use and kept for the rest of the run (never torn down: the process ends).
struct Rig {
    std::unique_ptr<Window> window;
    std::shared_ptr<GraphicsBackend> backend;
    quarn_gl::GlGraphicsServer* server = nullptr;  // GL rigs only
    std::shared_ptr<test::RecordingBackend> recording;  // recording rigs only
    std::unique_ptr<MapScene> map;
    std::shared_ptr<Renderer> renderer;
    float time = 0.0f;
    std::string error;

    explicit Rig(bool gl) {
        if (gl) {
            WindowAttributes attributes;
            attributes.inner_size = PhysicalSize{kWidth, kHeight};
            attributes.visible = false;
            const quarn_gl::GlKind kinds[] = {quarn_gl::GlKind::OpenGL};
            auto created = quarn_gl::GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds);
            if (!created) {
                error = "no OpenGL context: " + created.error().to_string();
                return;
            }
            window = std::move(created->first);
            backend = std::move(created->second);
            server = static_cast<quarn_gl::GlGraphicsServer*>(backend.get());
        } else {
            recording = test::RecordingBackend::make();
            backend = recording;
        }
        map = std::make_unique<MapScene>();
        if (!map->error.empty()) {
            error = map->error;
            return;
        }
        auto made = Renderer::new_(backend, PhysicalSize{kWidth, kHeight}, *map->hub);
        if (!made) {
            error = made.error().to_string();
            return;
        }
        renderer = std::move(*made);
        if (auto set = renderer->set_quality_settings(client_quality_settings()); !set) {
            error = set.error().to_string();
            return;
        }
        for (int i = 0; i < kWarmUpFrames && error.empty(); ++i) error = frame();
        if (const char* png = std::getenv("RENDER_FRAME_PNG"); png && gl && error.empty()) {
            renderer->request_screenshot(ScreenshotRequest{png, [] { std::fprintf(stderr, "no screenshot\n"); }});
            error = frame();
        }
        backend->finish();
    }

    // Empty, or what went wrong.
    std::string frame() {
        time += 1.0f / 60.0f;
        auto drawn = renderer->render_frame(map->scenes, time, map->interfaces, *map->hub);
        return drawn ? std::string() : drawn.error().to_string();
    }
    void report(benchmark::State& state) const {
        state.counters["draw_calls"] = double(renderer->statistics.geometry.draw_calls);
        state.counters["triangles"] = double(renderer->statistics.geometry.triangles);
        const LightingStatistics& lit = renderer->statistics.lighting;
        state.counters["lights_drawn"] =
            double(lit.point_lights_rendered + lit.spot_lights_rendered + lit.directional_lights_rendered);
    }
};

// The rig of this kind, or null with the case skipped.
Rig* rig(benchmark::State& state, bool gl) {
    static Rig* gl_rig = nullptr;
    static Rig* recording_rig = nullptr;
    Rig*& kept = gl ? gl_rig : recording_rig;
    if (!kept) kept = new Rig(gl);
    if (!kept->error.empty()) {
        state.SkipWithError(kept->error.c_str());
        return nullptr;
    }
    return kept;
}

void BM_FrameGl(benchmark::State& state) {
    Rig* r = rig(state, true);
    if (!r) return;
    for (auto _ : state) {
        if (const std::string failed = r->frame(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
        r->backend->finish();
    }
    r->report(state);
}
BENCHMARK(BM_FrameGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

// The pass a scope's time belongs to: that of the scope itself or of the
// nearest enclosing scope that has one. Time in a view's or a scene's own
// scope, outside its passes, is the CPU work of collecting its draws.
std::string_view pass_of(const std::vector<ScopeTimer::Entry>& entries, std::size_t i) {
    static const std::map<std::string_view, std::string_view> passes = {
        {"GBuffer", "gbuffer_ms"},
        {"CascadedShadowMap", "shadows_ms"},
        {"SpotShadowMap", "shadows_ms"},
        {"PointShadowMap", "shadows_ms"},
        {"SSAO", "ambient_ms"},
        {"AmbientLighting", "ambient_ms"},
        {"EnvironmentMapSpecularConvolution", "ambient_ms"},
        {"EnvironmentMapIrradianceConvolution", "ambient_ms"},
        {"SkyBox", "sky_ms"},
        {"DeferredLighting", "lights_ms"},
        {"ForwardRendering", "forward_ms"},
        {"HDR", "hdr_ms"},
        {"FXAA", "fxaa_ms"},
        {"DepthStencilCopy", "copies_ms"},
        {"SceneColorCopy", "copies_ms"},
        {"LdrCopy", "copies_ms"},
        {"BackBufferCopy", "copies_ms"},
        {"FullScreenCopy", "one_fullscreen_copy_ms"},
    };
    for (std::size_t at = i; at != ScopeTimer::kRoot; at = entries[at].parent) {
        const std::string_view name = entries[at].name;
        if (const auto found = passes.find(name); found != passes.end()) return found->second;
        if (name.starts_with("Camera ") || name.starts_with("Scene ")) return "collect_cpu_ms";
    }
    return "other_ms";  // the back buffer's clear, user interfaces, the swap
}

// The CPU time of every thread of the process, llvmpipe's rasterizer
// threads included, as a time point: on a loaded machine it counts the
// work of a pass, not the waits for a core.
ScopeTimer::TimePoint process_cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return ScopeTimer::TimePoint(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

void BM_FramePassesGl(benchmark::State& state) {
    Rig* r = rig(state, true);
    if (!r) return;
    // The copy's source is a full-size texture of the LDR kind, its target
    // one the renderer does not use.
    static std::shared_ptr<BackendTexture> source, target_texture;
    static std::shared_ptr<BackendFrameBuffer> target;
    if (!target) {
        auto made_source = r->backend->create_2d_render_target("CopySource", GpuPixelFormat::RGBA8, kWidth, kHeight);
        auto made_target = r->backend->create_2d_render_target("CopyTarget", GpuPixelFormat::RGBA8, kWidth, kHeight);
        if (!made_source || !made_target) {
            state.SkipWithError("no copy textures");
            return;
        }
        source = *made_source;
        target_texture = *made_target;
        auto made = r->backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, target_texture, 0}});
        if (!made) {
            state.SkipWithError(made.error().to_string().c_str());
            return;
        }
        target = *made;
    }

    static std::shared_ptr<BackendQuery> fragments;
    if (!fragments) {
        auto made = r->backend->create_query();
        if (!made) {
            state.SkipWithError(made.error().to_string().c_str());
            return;
        }
        fragments = *made;
    }
    // The waits at the scope boundaries make each result ready at once.
    std::uint64_t gbuffer_fragments = 0;
    ScopeTimer timer(std::getenv("RENDER_FRAME_CPU_TIME") ? &process_cpu_now : &std::chrono::steady_clock::now);
    timer.on_boundary = [&](std::string_view name, bool opening) {
        if (name != "GBuffer") return;
        if (opening) {
            fragments->begin(QueryMode::SamplesPassed);
            return;
        }
        fragments->end();
        std::optional<QueryOutcome> outcome;
        while (!(outcome = fragments->try_get_result())) r->backend->finish();
        if (const auto* counted = std::get_if<QueryOutcome::SamplesCount>(&outcome->value))
            gbuffer_fragments += counted->count;
    };
    r->server->scope_timer = &timer;
    r->backend->finish();
    timer.reset();
    for (auto _ : state) {
        {
            const DebugScope whole = r->backend->begin_scope("Frame");
            if (const std::string failed = r->frame(); !failed.empty()) {
                state.SkipWithError(failed.c_str());
                break;
            }
        }
        const DebugScope copy = r->backend->begin_scope("FullScreenCopy");
        auto copied = blit_pixels(r->renderer->uniform_buffer_cache, *target, source,
                                  *r->renderer->renderer_resources.shaders.blit,
                                  Rect{0, 0, std::int32_t(kWidth), std::int32_t(kHeight)},
                                  r->renderer->renderer_resources);
        if (!copied) {
            state.SkipWithError(copied.error().to_string().c_str());
            break;
        }
    }
    r->server->scope_timer = nullptr;

    const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const auto ms = [&](std::chrono::nanoseconds t) { return double(t.count()) / 1e6 / frames; };
    std::map<std::string, double> per_pass;
    const auto& entries = timer.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) per_pass[std::string(pass_of(entries, i))] += ms(entries[i].own);
    const double copy_ms = per_pass["one_fullscreen_copy_ms"];
    per_pass["frame_ms"] = ms(timer.total()) - copy_ms;
    // Everything inside the lighting call: SSAO, sky, ambient, shadow maps
    // and the light passes.
    per_pass["deferred_lighting_ms"] =
        per_pass["ambient_ms"] + per_pass["sky_ms"] + per_pass["shadows_ms"] + per_pass["lights_ms"];
    for (const auto& [pass, value] : per_pass) {
        state.counters[pass] = value;
        if (pass != "one_fullscreen_copy_ms" && copy_ms > 0.0)
            state.counters[pass.substr(0, pass.size() - 3) + "_copies"] = value / copy_ms;
    }
    state.counters["gbuffer_overdraw"] = double(gbuffer_fragments) / frames / double(kWidth * kHeight);
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string("LP_NUM_THREADS=") + (threads ? threads : "default") +
                   (std::getenv("RENDER_FRAME_CPU_TIME") ? " cpu-time" : ""));
    r->report(state);

    static bool printed = false;
    if (std::getenv("RENDER_FRAME_SCOPES") && !printed) {
        printed = true;
        for (const auto& e : entries)
            std::fprintf(stderr, "%9.3f ms  x%-6.2f %s\n", ms(e.own), double(e.openings) / frames, e.path.c_str());
    }
}
BENCHMARK(BM_FramePassesGl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// BM_FramePassesGl's counters from a run of this executable with one
// rasteriser thread, or the reason there are none.
std::expected<std::map<std::string, double>, std::string> one_thread_passes() {
    const std::string exe = fs::read_symlink("/proc/self/exe").string();
    // The child's log lines share its standard output; the report goes to a file.
    const fs::path out_file = fs::temp_directory_path() / ("render_frame_one_thread_" + std::to_string(getpid()) + ".json");
    std::vector<std::string> args = {exe, "--benchmark_filter=^BM_FramePassesGl/",
                                     "--benchmark_out=" + out_file.string(), "--benchmark_out_format=json"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("LP_NUM_THREADS=") && !entry.starts_with("RENDER_FRAME_SCOPES=")) env.emplace_back(entry);
    }
    env.emplace_back("LP_NUM_THREADS=1");
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& t : texts) out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected("the child run did not start");
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string report;
    if (std::FILE* file = std::fopen(out_file.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) != 0;) report.append(buffer, got);
        std::fclose(file);
    }
    std::error_code ignored;
    fs::remove(out_file, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected("the child run failed");

    const nlohmann::json parsed = nlohmann::json::parse(report, nullptr, false);
    if (parsed.is_discarded() || !parsed.contains("benchmarks") || parsed["benchmarks"].empty())
        return std::unexpected("the child run reported nothing");
    const nlohmann::json& run = parsed["benchmarks"][0];
    if (run.contains("error_message")) return std::unexpected(run["error_message"].get<std::string>());
    std::map<std::string, double> counters;
    for (const auto& [key, value] : run.items())
        if (value.is_number() && (key.ends_with("_ms") || key.ends_with("_copies") || key == "gbuffer_overdraw"))
            counters[key] = value.get<double>();
    if (counters.empty()) return std::unexpected("the child run had no pass counters");
    return counters;
}

void BM_FramePassesGlOneThread(benchmark::State& state) {
    if (const char* threads = std::getenv("LP_NUM_THREADS"); threads && std::string_view(threads) == "1") {
        state.SkipWithError("this run has one rasteriser thread already: see BM_FramePassesGl");
        return;
    }
    std::map<std::string, double> sums;
    for (auto _ : state) {
        auto counters = one_thread_passes();
        if (!counters) {
            state.SkipWithError(counters.error().c_str());
            return;
        }
        for (const auto& [key, value] : *counters) sums[key] += value;
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (const auto& [key, value] : sums) state.counters[key] = value / runs;
    state.SetLabel(std::string("LP_NUM_THREADS=1") + (std::getenv("RENDER_FRAME_CPU_TIME") ? " cpu-time" : ""));
}
BENCHMARK(BM_FramePassesGlOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FrameRecording(benchmark::State& state) {
    Rig* r = rig(state, false);
    if (!r) return;
    for (auto _ : state) {
        // What the fake keeps of a frame is dropped between frames, outside
        // the time.
        state.PauseTiming();
        r->recording->calls.clear();
        r->recording->draws.clear();
        state.ResumeTiming();
        if (const std::string failed = r->frame(); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            break;
        }
    }
    r->report(state);
}
BENCHMARK(BM_FrameRecording)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace render_frame_bench
