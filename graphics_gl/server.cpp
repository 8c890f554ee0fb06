/*
 * Builds a graphics server around an OpenGL context and hands out the GPU objects that belong to
 * it. Creation runs one way: the window and its context are opened, the swap interval is applied,
 * the GL entry points are loaded, and finish_creation reads version, extensions and renderer
 * before the server stores a weak reference to itself. That reference is what weak, back_buffer
 * and begin_scope pass on. The mutable GL state sits in inner_state, a borrow cell: methods that
 * change it take borrow_mut, those that read it or reach the surface take borrow. The create_
 * methods forward to the GL classes and turn their results into the backend's base types. A server
 * without a surface runs the same code, with its window calls doing nothing.
 */
#include "graphics_gl/server.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "foundation/graphics/scope_timer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/downcast.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/query.hpp"
#include "graphics_gl/read_buffer.hpp"
#include "graphics_gl/sdl_window.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

constexpr std::string_view LOG_SERVER = "quarn_gl::server";

// GetString answers null on an error, and building a std::string from null is undefined, so null
// becomes an empty text. finish_creation relies on this to notice that GL_VERSION could not be
// read.
std::string gl_text(const GlFunctions& fn, gl::Enum name) {
    const gl::Ubyte* text = fn.GetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// From version 3 on the names are read one by one by index, since a core profile no longer answers
// GetString(GL_EXTENSIONS). Older contexts give one text with the names separated by spaces. The
// set drops repeated names either way.
std::unordered_set<std::string> read_extensions(const GlFunctions& fn, const GlVersion& version) {
    std::unordered_set<std::string> set;
    if (version.major >= 3) {
        // A failing GetIntegerv leaves its output alone, so the zero turns a failed query into an
        // empty set rather than a loop over an unset count.
        gl::Int count = 0;
        fn.GetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (gl::Int i = 0; i < count; ++i) {
            const gl::Ubyte* name = fn.GetStringi(GL_EXTENSIONS, gl::Uint(i));
            if (name) set.emplace(reinterpret_cast<const char*>(name));
        }
        return set;
    }
    const std::string all = gl_text(fn, GL_EXTENSIONS);
    std::size_t start = 0;
    while (start < all.size()) {
        // At the last name find answers npos, which min cuts to the text's length. For "A  B" the
        // ends are 1, 2 and 4: "A" is stored, the empty piece between the two spaces is skipped,
        // "B" is stored, and start becomes 5, which ends the loop.
        const std::size_t end = std::min(all.find(' ', start), all.size());
        if (end > start) set.emplace(all.substr(start, end - start));
        start = end + 1;
    }
    return set;
}

// Gives a text such as {"a", "b"}, or {} for an empty set; {:?} adds the quotes and escapes. The
// names come in the hash set's order, which is not sorted.
std::string extension_set_text(const std::unordered_set<std::string>& set) {
    std::string text = "{";
    bool first = true;
    for (const std::string& name : set) {
        text += fmt::format("{}{:?}", first ? "" : ", ", name);
        first = false;
    }
    return text + "}";
}

// The order is the order of preference: new_ passes this list to create, and OpenGL ES is the
// second choice.
constexpr std::array<GlKind, 2> kDefaultKinds{GlKind::OpenGL, GlKind::OpenGLES};

}  // namespace

// The texts are matched to the fields by position: adaptive_fallback, on, off. Reordering the
// struct's fields would silently attach them to the wrong modes.
const VsyncStopTexts kCreationVsyncTexts{
    "set_swap_interval fallback Wait(1) failed after Adaptive was rejected — driver refuses both adaptive and "
    "standard vsync.",
    "set_swap_interval(Wait(1)) failed — driver rejected vsync-on request, frames will tear. Check driver config (on "
    "Linux+NVIDIA: enable ForceCompositionPipeline in nvidia-settings, or set __GL_SYNC_TO_VBLANK=1).",
    "set_swap_interval(DontWait) failed — driver rejected vsync-off request",
};

// Calls set_interval at most twice and reports only the refusal of the last call. The callback is
// a parameter, so the rules here depend on neither a window nor a context.
std::expected<void, std::string> try_apply_vsync(
    std::uint8_t mode, const VsyncStopTexts& texts,
    const std::function<std::expected<void, std::string>(int)>& set_interval) {
    // Turns a refusal into "text: driver's answer", so that a caller sees both which request
    // failed and why.
    const auto require = [&](int interval, const char* text) -> std::expected<void, std::string> {
        if (auto r = set_interval(interval); !r) return std::unexpected(fmt::format("{}: {}", text, r.error()));
        return {};
    };
    switch (mode) {
        case 2:
            // An interval of -1 asks for adaptive vsync. Its refusal is dropped and 1 is tried
            // instead; if that is refused too, the error carries the adaptive_fallback text and
            // the driver's answer to the second call, not to the first.
            if (!set_interval(-1)) return require(1, texts.adaptive_fallback);
            return {};
        case 1: return require(1, texts.on);
        // Mode 0 and unknown modes such as 7 both land here and switch vsync off.
        default: return require(0, texts.off);
    }
}

void apply_vsync(std::uint8_t mode, const VsyncStopTexts& texts,
                 const std::function<std::expected<void, std::string>(int)>& set_interval) {
    // Many drivers (virtual machines, remote desktops, Xvfb) refuse any change;
    // the frame-rate cap still paces the loop, so a refusal is no reason to stop.
    if (auto r = try_apply_vsync(mode, texts, set_interval); !r)
        log::warn(LOG_SERVER, "{}; going on with the swap interval the driver keeps", r.error());
}

// Reads "major.minor" at the start and ignores what follows. "4.5 (Core Profile)" gives 4, 5 and
// es false; "OpenGL ES 3.2 Mesa" sets es, loses its prefix and gives 3, 2. A text such as "4" or
// "4." gives none, because both numbers and the dot are required.
std::optional<GlVersion> parse_gl_version(std::string_view text) {
    GlVersion version;
    constexpr std::string_view es_prefix = "OpenGL ES ";
    if (text.starts_with(es_prefix)) {
        version.es = true;
        text.remove_prefix(es_prefix.size());
        // "OpenGL ES-CM 1.1" and the like: skip to the number.
        while (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    }
    int major = 0, minor = 0;
    std::size_t i = 0;
    // Reads digits from the shared position i and leaves i on the first character that is no
    // digit, so the next call carries on from there. "45" builds up as 0, 4, 4 * 10 + 5 = 45. The
    // answer is false when no digit was found.
    const auto number = [&](int& out) {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) out = out * 10 + (text[i++] - '0');
        return i > start;
    };
    // The order of the tests matters: the length is checked before text[i++] is read, and that
    // read steps over the dot so that the second call starts at the minor number.
    if (!number(major) || i >= text.size() || text[i++] != '.' || !number(minor)) return std::nullopt;
    version.major = major;
    version.minor = minor;
    return version;
}

// The extension is enough at any version. Without it desktop GL needs 4.3 and OpenGL ES needs 3.2,
// so the two are compared separately: 3.2 passes as ES but not as desktop GL. label and the debug
// groups ask this before they call entry points that a lower version may lack.
bool GlInfo::supports_debug() const {
    if (has_extension("GL_KHR_debug")) return true;
    if (!version.es) return version.major == 4 && version.minor >= 3;
    return version.major == 3 && version.minor >= 2;
}

// Looks for the driver's name anywhere in the text, since the renderer string carries further
// details around it. The match is case-sensitive.
bool GlInfo::software_rasterizer() const {
    return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
}

// Fills in only the function table; version, extensions and renderer stay empty until
// finish_creation reads them through that table. The member gl and the namespace gl share a name:
// before "::" the compiler looks up only namespaces and types, so gl::Enum still means the
// namespace while gl.fn means the member.
GlGraphicsServer::GlGraphicsServer(GlFunctions functions, GlKind kind, GlSurfacePtr surface, bool named_objects)
    : gl{std::move(functions), {}, {}, {}}, inner_state(kind, std::move(surface)), named_objects(named_objects) {}

GlGraphicsServer::~GlGraphicsServer() = default;

// The shared last part of create and with_functions. The context behind the table must be current
// on this thread, as GL calls are made from the first line on. A null surface is accepted and
// gives a server without a window.
std::shared_ptr<GlGraphicsServer> GlGraphicsServer::finish_creation(GlFunctions functions, GlKind kind,
                                                                    GlSurfacePtr surface, bool named_objects) {
    const std::string version_text = gl_text(functions, GL_VERSION);
    if (version_text.empty()) stop("Reading GL_VERSION failed. Make sure there is a valid GL context currently active.");
    const std::optional<GlVersion> version = parse_gl_version(version_text);
    // The version is dereferenced further down without another test, so this path relies on stop
    // not returning.
    if (!version) stop(fmt::format("Reading GL_VERSION failed: {:?} is no version", version_text));

    // The constructor is private, which std::make_shared cannot reach, hence the plain new. The
    // table is moved into the server here, so the calls below go through server->gl.fn and no
    // longer through functions.
    std::shared_ptr<GlGraphicsServer> server(
        new GlGraphicsServer(std::move(functions), kind, std::move(surface), named_objects));
    server->gl.version = *version;
    server->gl.extensions = read_extensions(server->gl.fn, *version);
    server->gl.renderer = gl_text(server->gl.fn, GL_RENDERER);
    log::info(LOG_SERVER, "Supported GL Extensions: {}", extension_set_text(server->gl.extensions));
    // GL starts with GL_LESS, which rejects a fragment at exactly the stored depth. With GL_LEQUAL
    // geometry drawn a second time at the same depth passes. The call goes straight to the table,
    // not through the state cache.
    server->gl.fn.DepthFunc(GL_LEQUAL);
    // Only the global switch exists; nothing is set per texture.
    if (server->gl.has_extension("GL_ARB_seamless_cubemap_per_texture")) server->gl.fn.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The reference is weak because a strong one would keep the server alive for good. Until this
    // line weak() and self() answer an empty pointer.
    server->this_ = server;
    return server;
}

// The event loop is not used here; it only fills its place in the parameter list.
std::expected<GlGraphicsServer::Created, GraphicsError> GlGraphicsServer::new_(
    std::uint8_t vsync, std::optional<std::uint8_t> msaa_sample_count, ActiveEventLoop&,
    WindowAttributes window_attributes, bool named_objects) {
    return create(vsync, msaa_sample_count, std::move(window_attributes), named_objects, kDefaultKinds);
}

// A window that cannot be opened is handed back as an error, while a refused vsync mode is only
// logged and creation goes on.
std::expected<GlGraphicsServer::Created, GraphicsError> GlGraphicsServer::create(
    std::uint8_t vsync, std::optional<std::uint8_t> msaa_sample_count, WindowAttributes window_attributes,
    bool named_objects, std::span<const GlKind> kinds) {
    auto opened = open_gl_window(window_attributes, msaa_sample_count, kinds);
    if (!opened) return std::unexpected(std::move(opened).error());
    // Refers to the surface object itself, not to the pointer that owns it, so the callback below
    // can use it before the ownership moves to the server.
    GlSurface& surface = *opened->surface;
    apply_vsync(vsync, kCreationVsyncTexts, [&](int interval) { return set_swap_interval(surface, interval); });
    // The entry points are loaded only now, once open_gl_window has made a context current.
    auto server = finish_creation(GlFunctions::load(), opened->kind, std::move(opened->surface), named_objects);
    return Created{std::move(opened->window), std::move(server)};
}

// The null surface makes make_current, set_vsync and swap_buffers do nothing and try_set_vsync
// report success.
std::shared_ptr<GlGraphicsServer> GlGraphicsServer::with_functions(GlFunctions functions, GlKind kind,
                                                                   bool named_objects) {
    return finish_creation(std::move(functions), kind, nullptr, named_objects);
}

void GlGraphicsServer::make_current() {
    auto state = inner_state.borrow();
    // The namespace is spelled out because the member of the same name hides the free function.
    if (state->gl_surface) quarn_gl::make_current(*state->gl_surface);
}

// A refusal ends up in the log, so the caller does not learn of it; try_set_vsync is the way to
// get it back.
void GlGraphicsServer::set_vsync(std::uint8_t mode) {
    auto state = inner_state.borrow();
    if (!state->gl_surface) return;
    static const VsyncStopTexts texts{
        "Unable to change vsync: the driver refuses both adaptive and standard vsync",
        "Unable to switch vsync on: the driver refuses it",
        "Unable to switch vsync off: the driver refuses it",
    };
    GlSurface& surface = *state->gl_surface;
    apply_vsync(mode, texts, [&](int interval) { return set_swap_interval(surface, interval); });
}

std::expected<void, std::string> GlGraphicsServer::try_set_vsync(std::uint8_t mode) {
    auto state = inner_state.borrow();
    // Without a surface there is no swap interval to refuse, so an empty result stands for
    // success.
    if (!state->gl_surface) return {};
    GlSurface& surface = *state->gl_surface;
    return try_apply_vsync(mode, kCreationVsyncTexts, [&](int interval) { return set_swap_interval(surface, interval); });
}

// Takes the mutable borrow because the cache updates its record of what is bound. Binding through
// the table directly would leave that record out of step with the context.
void GlGraphicsServer::set_texture(std::uint32_t unit, gl::Enum target, gl::Uint texture) {
    auto state = inner_state.borrow_mut();
    cache(*state).set_texture(unit, target, texture);
}

void GlGraphicsServer::label(gl::Enum identifier, gl::Uint name, std::string_view text) const {
    if (!named_objects || !gl.supports_debug()) return;
    // The length is passed along, so the text needs no terminating zero and a string_view that is
    // part of a longer text works.
    gl.fn.ObjectLabel(identifier, name, gl::Sizei(text.size()), text.data());
}

// Name 0 is the context's default frame buffer. Each call makes a new wrapper around it, so two
// results compare as different pointers although they draw to the same place.
std::shared_ptr<BackendFrameBuffer> GlGraphicsServer::back_buffer() {
    return std::make_shared<GlFrameBuffer>(this_, 0);
}

// Like the other create_ methods, it passes an error through as it came and otherwise moves the
// pointer out of the result and converts it to its backend base type.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> GlGraphicsServer::create_frame_buffer(
    std::optional<FrameAttachment> depth_attachment, std::vector<FrameAttachment> color_attachments) {
    auto frame_buffer = GlFrameBuffer::new_(*this, std::move(depth_attachment), std::move(color_attachments));
    if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
    return std::shared_ptr<BackendFrameBuffer>(std::move(*frame_buffer));
}

GraphicsResult<std::shared_ptr<BackendTexture>> GlGraphicsServer::create_texture(TextureSpec spec) {
    auto texture = GlTexture::new_(*this, std::move(spec));
    if (!texture) return std::unexpected(std::move(texture).error());
    return std::shared_ptr<BackendTexture>(std::move(*texture));
}

GraphicsResult<std::shared_ptr<BackendSampler>> GlGraphicsServer::create_sampler(SamplerSpec spec) {
    auto sampler = GlSampler::new_(*this, spec);
    if (!sampler) return std::unexpected(std::move(sampler).error());
    return std::shared_ptr<BackendSampler>(std::move(*sampler));
}

GraphicsResult<std::shared_ptr<BackendShader>> GlGraphicsServer::create_shader(std::string name, ShaderStage stage,
                                                                               std::string source,
                                                                               std::vector<ShaderResourceSpec> resources,
                                                                               std::int64_t line_offset) {
    auto shader = GlShader::new_(*this, name, stage, source, resources, line_offset);
    if (!shader) return std::unexpected(std::move(shader).error());
    return std::shared_ptr<BackendShader>(std::move(*shader));
}

GraphicsResult<std::shared_ptr<BackendProgram>> GlGraphicsServer::create_program(
    std::string_view name, std::string_view vertex_source, std::int64_t vertex_line_offset,
    std::string_view fragment_source, std::int64_t fragment_line_offset, std::span<const ShaderResourceSpec> resources) {
    // The namespace is needed: without it the lookup finds this method first and the free function
    // is not considered.
    auto program = quarn_gl::create_program(*this, name, vertex_source, vertex_line_offset, fragment_source,
                                            fragment_line_offset, resources);
    if (!program) return std::unexpected(std::move(program).error());
    return std::shared_ptr<BackendProgram>(std::move(*program));
}

// Both shader pointers are dereferenced without a test, so neither may be null.
GraphicsResult<std::shared_ptr<BackendProgram>> GlGraphicsServer::create_program_from_shaders(
    std::string_view name, const std::shared_ptr<BackendShader>& vertex_shader,
    const std::shared_ptr<BackendShader>& fragment_shader, std::span<const ShaderResourceSpec> resources) {
    auto program = quarn_gl::create_program_from_shaders(*this, name, *vertex_shader, *fragment_shader, resources);
    if (!program) return std::unexpected(std::move(program).error());
    return std::shared_ptr<BackendProgram>(std::move(*program));
}

GraphicsResult<std::shared_ptr<BackendBuffer>> GlGraphicsServer::create_buffer(BufferSpec spec) {
    auto buffer = GlBuffer::new_(*this, spec);
    if (!buffer) return std::unexpected(std::move(buffer).error());
    // GlBuffer::new_ answers the buffer by value, unlike the texture or query, so it is moved into
    // a shared object here.
    return std::shared_ptr<BackendBuffer>(std::make_shared<GlBuffer>(std::move(*buffer)));
}

GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> GlGraphicsServer::create_geometry_buffer(GeometrySpec spec) {
    auto geometry = GlGeometryBuffer::new_(*this, spec);
    if (!geometry) return std::unexpected(std::move(geometry).error());
    return std::shared_ptr<BackendGeometryBuffer>(std::move(*geometry));
}

GraphicsResult<std::shared_ptr<BackendReadBuffer>> GlGraphicsServer::create_async_read_buffer(std::string_view name,
                                                                                             std::size_t pixel_size,
                                                                                             std::size_t pixel_count) {
    auto buffer = GlAsyncReadBuffer::new_(*this, name, pixel_size, pixel_count);
    if (!buffer) return std::unexpected(std::move(buffer).error());
    return std::shared_ptr<BackendReadBuffer>(std::move(*buffer));
}

GraphicsResult<std::shared_ptr<BackendQuery>> GlGraphicsServer::create_query() {
    auto query = GlQuery::new_(*this);
    if (!query) return std::unexpected(std::move(query).error());
    return std::shared_ptr<BackendQuery>(std::move(*query));
}

std::weak_ptr<GraphicsBackend> GlGraphicsServer::weak() { return this_; }

// Hands the queued commands to the driver without waiting for them to complete; finish is the one
// that waits.
void GlGraphicsServer::flush() { gl.fn.Flush(); }

// Blocks until the GPU has completed the commands issued so far, so a call inside a frame costs
// the time of the work still pending.
void GlGraphicsServer::finish() { gl.fn.Finish(); }

// Resets the frame statistics and nothing else: the bindings recorded in inner_state stay as they
// are. Call it where a new count should begin, since pipeline_statistics reads these same
// counters.
void GlGraphicsServer::invalidate_resource_bindings_cache() { inner_state.borrow_mut()->frame_statistics = {}; }

// The counters are copied before the temporary borrow ends, so the result does not change with
// later work.
BackendPipelineStats GlGraphicsServer::pipeline_statistics() const { return inner_state.borrow()->frame_statistics; }

// Reports success in every case, including a server without a surface, where nothing is swapped.
GraphicsResult<void> GlGraphicsServer::swap_buffers() {
    auto state = inner_state.borrow();
    if (state->gl_surface) swap_surface(*state->gl_surface);
    return {};
}

// The window surface follows the window by itself.
void GlGraphicsServer::set_frame_size(std::uint32_t, std::uint32_t) { (void)inner_state.borrow(); }

// Asks the driver on each call instead of storing the answers. The zeros remain where a query
// fails.
BackendCapabilities GlGraphicsServer::capabilities() const {
    gl::Int block = 0, alignment = 0;
    gl::Float bias = 0.0f;
    gl.fn.GetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &block);
    gl.fn.GetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    gl.fn.GetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &bias);
    // GL answers signed 32-bit integers; they are widened to signed 64 bits first and become
    // unsigned after that.
    return BackendCapabilities{std::uint64_t(std::int64_t(block)), std::uint64_t(std::int64_t(alignment)), bias};
}

void GlGraphicsServer::set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) {
    auto state = inner_state.borrow_mut();
    cache(*state).set_polygon_fill_mode(face, mode);
}

// A 256 x 64 rectangle has the largest side 256, so log2 gives 8 and the result is 9. The height
// of a Line is ignored, and the depth counts only for a Volume.
std::int32_t mipmap_max_level(const TextureShape& shape) {
    const std::uint32_t largest =
        std::max({shape.width, shape.kind == TextureShape::Kind::Line ? 1u : shape.height,
                  shape.kind == TextureShape::Kind::Volume ? shape.depth : 1u});
    const float levels = std::floor(std::log2(float(largest))) + 1.0f;
    // A zero dimension makes log2 answer minus infinity, whose conversion to an integer is
    // undefined, so it has to be caught before the cast. The negated comparison would catch a NaN
    // as well.
    if (!(levels > 0.0f)) return 0;
    return levels >= 2147483648.0f ? std::numeric_limits<std::int32_t>::max() : std::int32_t(levels);
}

// The texture must be one of the GL backend's. Running out of texture units is logged and leaves
// the texture without new levels; the caller gets no sign of it.
void GlGraphicsServer::generate_mipmap(const std::shared_ptr<BackendTexture>& texture) {
    GlTexture& gl_texture = as_gl<GlTexture>(*texture, "Must be OpenGL texture");
    // The binding is held in a local until the function ends, so the texture stays bound while the
    // three calls below address it through its target.
    auto binding = gl_texture.make_temp_binding();
    if (!binding) {
        log::error(LOG_SERVER, "{}", kTextureUnitsExceeded);
        return;
    }
    const gl::Enum target = binding->target();
    // GenerateMipmap fills the levels between base and maximum, so both limits have to be set
    // before it is called.
    gl.fn.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    gl.fn.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, mipmap_max_level(gl_texture.kind()));
    gl.fn.GenerateMipmap(target);
}

// Returns a copy. The numbers live in a cell of their own, so reading them does not conflict with
// a borrow of inner_state.
BackendMemoryUsage GlGraphicsServer::memory_usage() const { return *memory.borrow(); }

// Must be paired with pop_debug_group, and scope_timer and named_objects should not change in
// between: both methods test them afresh, so a change would leave an enter without its leave or a
// group without its pop.
void GlGraphicsServer::push_debug_group(std::string_view name) {
    if (scope_timer) {
        // Waiting first lets work issued before the scope finish, so its time is not charged to
        // the scope that begins.
        gl.fn.Finish();
        scope_timer->enter(name);
    }
    // The timer above runs regardless of this test, so scopes can be timed on a context without
    // debug support.
    if (!named_objects || !gl.supports_debug()) return;
    gl.fn.PushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, gl::Sizei(name.size()), name.data());
}

void GlGraphicsServer::pop_debug_group() {
    if (scope_timer) {
        // Waits for the scope's own commands before the clock is read; otherwise the timer would
        // see only the time needed to issue them.
        gl.fn.Finish();
        scope_timer->leave();
    }
    if (!named_objects || !gl.supports_debug()) return;
    gl.fn.PopDebugGroup();
}

// The group is opened before the guard is made, and the guard gets a weak reference, so an open
// scope does not keep the server alive.
DebugScope GlGraphicsServer::begin_scope(std::string_view name) {
    push_debug_group(name);
    return DebugScope(weak());
}

}  // namespace quarn_gl
