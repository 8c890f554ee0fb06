/*
 * Implements a graphics back end that renders nothing: operations turn their arguments into one
 * line of text and hand it to `note`, which counts it, stores it, tells the listener and decides
 * whether this call was scripted to fail. Operations that can return an error call `note` first
 * and change state after it reports none, so a failed call leaves a line but no new object, draw
 * or stored bytes. The fake resources reach the shared log through a plain pointer to their back
 * end. Pixels and query results come from queues that the test fills beforehand.
 */
#include "engine/tests/support/recording_backend.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quarn::test {

namespace {

// The operation is the text up to the first space, so "draw Blit_Primary ..." gives "draw". For a
// line without a space, such as "swap_buffers", find returns npos and substr takes the whole line.
// Names passed to `fail` and `count` must equal this first word.
std::string operation_of(std::string_view line) { return std::string(line.substr(0, line.find(' '))); }

template <class T>
std::unexpected<GraphicsError> failed(std::optional<GraphicsError>& e) {
    return std::unexpected(std::move(*e));
}

// Builds the tail of a draw line, one piece per binding in group order, each with a leading space
// so that it can be appended directly. Texture WhiteDummy at unit 0 with sampler serial 2 gives "
// t0:WhiteDummy/s2"; a buffer Globals at binding 1 with offset 256 and size 64 gives "
// u1:Globals@256+64". Without bindings the result is empty.
std::string describe_bindings(std::span<const GpuBindingGroup> groups) {
    std::string out;
    for (const GpuBindingGroup& g : groups)
        for (const GpuBinding& b : g.bindings) {
            if (const auto* t = std::get_if<GpuTextureBinding>(&b.value)) {
                // dynamic_cast of a null pointer gives null, so an unset resource prints as "?"
                // just like one that is not of the fake type.
                const auto* texture = dynamic_cast<const FakeTexture*>(t->texture.get());
                const auto* sampler = dynamic_cast<const FakeSampler*>(t->sampler.get());
                out += fmt::format(" t{}:{}/s{}", t->binding, texture ? texture->spec.name : "?",
                                   sampler ? fmt::format("{}", sampler->serial) : "?");
            } else {
                // std::get throws if the value holds neither a texture nor a buffer, so a further
                // kind of binding would need its own branch.
                const auto& u = std::get<GpuBufferBinding>(b.value);
                const auto* buffer = dynamic_cast<const FakeBuffer*>(u.buffer.get());
                out += fmt::format(" u{}:{}", u.binding, buffer ? buffer->spec.name : "?");
                if (u.range) out += fmt::format("@{}+{}", u.range->offset, u.range->size);
            }
        }
    return out;
}

}  // namespace

// Prints the sizes its kind needs; a cube shows its width alone. There is no default label, so a
// compiler that checks switches can point out a newly added kind, while a value outside the enum
// reaches the final "?". The text becomes part of the texture lines in `calls`.
std::string describe(const TextureShape& s) {
    switch (s.kind) {
        case TextureShape::Kind::Line: return fmt::format("Line {}", s.width);
        case TextureShape::Kind::Rectangle: return fmt::format("Rectangle {}x{}", s.width, s.height);
        case TextureShape::Kind::Cube: return fmt::format("Cube {}", s.width);
        case TextureShape::Kind::Volume: return fmt::format("Volume {}x{}x{}", s.width, s.height, s.depth);
    }
    return "?";
}

// The table is indexed by the enumerator's numeric value, so its order must follow the enum: value
// 6 gives "RGBA8". An enumerator inserted in the middle shifts the names after it until the table
// is changed too.
std::string_view describe(GpuPixelFormat f) {
    static constexpr std::string_view names[] = {
        "R32F",  "R32UI", "R16F",  "D32F",    "D16",     "D24S8",   "RGBA8",  "SRGBA8", "RGB8",
        "SRGB8", "BGRA8", "BGR8",  "RG8",     "LA8",     "LA16",    "RG16",   "RG16F",  "R8",
        "L8",    "L16",   "R8UI",  "R16",     "RGB16",   "RGBA16",  "DXT1RGB", "DXT1RGBA", "DXT3",
        "DXT5",  "RGB32F", "RGBA32F", "RGB16F", "RGBA16F", "RGTC1", "RGTC2", "R11G11B10F", "RGB10A2"};
    const auto i = std::size_t(f);
    // The table has 36 names, for values 0 to 35. A larger value gives "?" instead of reading past
    // the end, and so does a negative one, which wraps to a huge size_t.
    return i < std::size(names) ? names[i] : "?";
}

// Takes the first match in recorded order. Texture units are numbered separately, so a texture at
// 0 does not hide a buffer at 0. Null means either that nothing is bound there or that the buffer
// is not a FakeBuffer. The pointer leads to the live object, not a snapshot: bytes written after
// the draw show through it.
const FakeBuffer* RecordedDraw::uniform_buffer(std::uint32_t binding) const {
    for (const GpuBinding& b : bindings)
        if (const auto* u = std::get_if<GpuBufferBinding>(&b.value); u && u->binding == binding)
            return dynamic_cast<const FakeBuffer*>(u->buffer.get());
    return nullptr;
}

// The texture may have been uploaded again since the draw; its spec shows the latest state.
const FakeTexture* RecordedDraw::texture(std::uint32_t unit) const {
    for (const GpuBinding& b : bindings)
        if (const auto* t = std::get_if<GpuTextureBinding>(&b.value); t && t->binding == unit)
            return dynamic_cast<const FakeTexture*>(t->texture.get());
    return nullptr;
}

// Texture and sampler share one binding entry, so the same unit number finds both. A texture bound
// without a sampler gives null here while `texture` still succeeds.
const FakeSampler* RecordedDraw::sampler(std::uint32_t unit) const {
    for (const GpuBinding& b : bindings)
        if (const auto* t = std::get_if<GpuTextureBinding>(&b.value); t && t->binding == unit)
            return dynamic_cast<const FakeSampler*>(t->sampler.get());
    return nullptr;
}

// The relative position is turned into an absolute call number at once. After two draws,
// fail("draw", 1) stores 3, and the next draw is the third. With nth 0 the number is already past
// and no later call reaches it. Several failures may be pending for one operation, each with its
// own number.
void RecordingBackend::fail(std::string_view operation, std::size_t nth, std::string text) {
    failures_.emplace(std::string(operation), Failure{count(operation) + nth, std::move(text)});
}

// Looks up without inserting, so asking about an operation that has not run gives 0 and leaves the
// map unchanged. Failed calls are included.
std::size_t RecordingBackend::count(std::string_view operation) const {
    const auto it = counts_.find(operation);
    return it == counts_.end() ? 0 : it->second;
}

// Compares plain text, not operation names: "create_program" also finds the
// "create_program_from_shaders" lines, where `count` keeps the two apart. Add a trailing space to
// the prefix to narrow it.
std::vector<std::string> RecordingBackend::calls_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.starts_with(prefix)) out.push_back(c);
    return out;
}

// The central step of the fakes. The count goes up before the failures are searched, because
// `fail` stores numbers that start at 1 for the first call. A failure is used up when it strikes,
// so a retry of the same operation succeeds unless another one was scripted for it.
std::optional<GraphicsError> RecordingBackend::note(std::string line) {
    const std::string op = operation_of(line);
    const std::size_t n = ++counts_[op];
    calls.push_back(std::move(line));
    // The listener runs before the failure check, so it sees the line without the " -> failed"
    // suffix. It gets a reference into `calls`; a listener that keeps the text must copy it.
    if (on_call) on_call(calls.back());
    auto [first, last] = failures_.equal_range(op);
    for (auto it = first; it != last; ++it)
        if (it->second.at_call == n) {
            // The text is copied into the error before the erase destroys the entry, and the
            // function returns without advancing the erased iterator.
            GraphicsError e = GraphicsError::custom(it->second.text);
            failures_.erase(it);
            calls.back() += " -> failed";
            return e;
        }
    return std::nullopt;
}

// Made on first use and then returned again, so repeated calls give the same object. Asking for it
// records no line and cannot be scripted to fail. It has no attachments, and its name is what
// draw, clear and blit lines show.
std::shared_ptr<BackendFrameBuffer> RecordingBackend::back_buffer() {
    if (!back_buffer_) back_buffer_ = std::make_shared<FakeFrameBuffer>(*this, "BackBuffer", std::nullopt,
                                                                        std::vector<FrameAttachment>{});
    return back_buffer_;
}

// Each color texture adds its name with a leading space, so textures A and B give the line
// "create_frame_buffer A B" and the frame buffer name "FrameBuffer A B". The operation name still
// ends at the first space. A depth attachment is kept but does not appear in the line.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> RecordingBackend::create_frame_buffer(
    std::optional<FrameAttachment> depth, std::vector<FrameAttachment> colors) {
    std::string names;
    for (const FrameAttachment& a : colors)
        if (const auto* t = dynamic_cast<const FakeTexture*>(a.texture.get())) names += " " + t->spec.name;
    if (auto e = note("create_frame_buffer" + names)) return std::unexpected(std::move(*e));
    return std::make_shared<FakeFrameBuffer>(*this, "FrameBuffer" + names, std::move(depth), std::move(colors));
}

// The line is formatted before the spec is moved into the texture; the other order would read a
// moved-from name.
GraphicsResult<std::shared_ptr<BackendTexture>> RecordingBackend::create_texture(TextureSpec spec) {
    if (auto e = note(fmt::format("create_texture {} {} {} mips {}", spec.name, describe(spec.shape),
                                  describe(spec.pixel_kind), spec.mip_count)))
        return std::unexpected(std::move(*e));
    return std::make_shared<FakeTexture>(*this, std::move(spec));
}

GraphicsResult<std::shared_ptr<BackendSampler>> RecordingBackend::create_sampler(SamplerSpec spec) {
    if (auto e = note(fmt::format("create_sampler min {} mag {} wrap {} {} {}", int(spec.min_filter),
                                  int(spec.mag_filter), int(spec.s_wrap), int(spec.t_wrap), int(spec.r_wrap))))
        return std::unexpected(std::move(*e));
    // The serial advances after the failure check, so a failed creation uses up no number and the
    // serials of existing samplers have no gaps.
    return std::make_shared<FakeSampler>(spec, samplers_++);
}

// The stage, source and resources are ignored: nothing is compiled, and the result is an empty
// object that serves as a handle.
GraphicsResult<std::shared_ptr<BackendShader>> RecordingBackend::create_shader(std::string name, ShaderStage,
                                                                               std::string, std::vector<ShaderResourceSpec>,
                                                                               std::int64_t) {
    if (auto e = note("create_shader " + name)) return std::unexpected(std::move(*e));
    struct Shader final : BackendShader {};
    return std::make_shared<Shader>();
}

GraphicsResult<std::shared_ptr<BackendProgram>> RecordingBackend::create_program(
    std::string_view name, std::string_view, std::int64_t, std::string_view, std::int64_t,
    std::span<const ShaderResourceSpec> resources) {
    if (auto e = note(fmt::format("create_program {}", name))) return std::unexpected(std::move(*e));
    // The resources arrive as a span, which does not own them, so they are copied into a vector
    // that lives with the program. The shared counter is passed along so that the program can
    // count itself in and out.
    return std::make_shared<FakeProgram>(live_programs_, std::string(name),
                                         std::vector<ShaderResourceSpec>(resources.begin(), resources.end()));
}

GraphicsResult<std::shared_ptr<BackendProgram>> RecordingBackend::create_program_from_shaders(
    std::string_view name, const std::shared_ptr<BackendShader>&, const std::shared_ptr<BackendShader>&,
    std::span<const ShaderResourceSpec> resources) {
    // Has its own operation name, so failures and counts for "create_program" do not touch it.
    if (auto e = note(fmt::format("create_program_from_shaders {}", name))) return std::unexpected(std::move(*e));
    return std::make_shared<FakeProgram>(live_programs_, std::string(name),
                                         std::vector<ShaderResourceSpec>(resources.begin(), resources.end()));
}

GraphicsResult<std::shared_ptr<BackendBuffer>> RecordingBackend::create_buffer(BufferSpec spec) {
    if (auto e = note(fmt::format("create_buffer {} {} kind {} usage {}", spec.name, spec.size, int(spec.kind),
                                  int(spec.usage))))
        return std::unexpected(std::move(*e));
    return std::make_shared<FakeBuffer>(*this, std::move(spec));
}

GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> RecordingBackend::create_geometry_buffer(GeometrySpec spec) {
    std::size_t vertices = 0;
    // The vertex count comes from the first buffer alone: 96 bytes at 32 per element give 3. A
    // missing buffer, missing data or an element size of 0 leaves it at 0, which also avoids
    // dividing by zero.
    if (!spec.buffers.empty() && spec.buffers[0].data && spec.buffers[0].element_size)
        vertices = spec.buffers[0].data->size() / spec.buffers[0].element_size;
    if (auto e = note(fmt::format("create_geometry_buffer {} vertices {} elements {}", spec.name, vertices,
                                  spec.elements.element_count())))
        return std::unexpected(std::move(*e));
    return std::make_shared<FakeGeometry>(*this, std::move(spec));
}

// The sizes appear in the line and are not kept; the length of a later read is that of the
// scripted answer.
GraphicsResult<std::shared_ptr<BackendReadBuffer>> RecordingBackend::create_async_read_buffer(std::string_view name,
                                                                                             std::size_t pixel_size,
                                                                                             std::size_t pixel_count) {
    if (auto e = note(fmt::format("create_async_read_buffer {} {} {}", name, pixel_size, pixel_count)))
        return std::unexpected(std::move(*e));
    return std::make_shared<FakeReadBuffer>(*this);
}

GraphicsResult<std::shared_ptr<BackendQuery>> RecordingBackend::create_query() {
    if (auto e = note("create_query")) return std::unexpected(std::move(*e));
    return std::make_shared<FakeQuery>(*this);
}

GraphicsResult<void> RecordingBackend::swap_buffers() {
    if (auto e = note("swap_buffers")) return std::unexpected(std::move(*e));
    return {};
}

// Returns nothing, so the error from `note` is dropped here and in the other void operations. A
// failure scripted for one of them is still used up and marks the line, but the caller is not
// told.
void RecordingBackend::set_frame_size(std::uint32_t width, std::uint32_t height) {
    note(fmt::format("set_frame_size {}x{}", width, height));
}

void RecordingBackend::set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) {
    note(fmt::format("set_polygon_fill_mode {} {}", int(face), int(mode)));
}

void RecordingBackend::generate_mipmap(const std::shared_ptr<BackendTexture>& texture) {
    const auto* t = dynamic_cast<const FakeTexture*>(texture.get());
    note("generate_mipmap " + (t ? t->spec.name : std::string("?")));
}

void RecordingBackend::push_debug_group(std::string_view name) { note(fmt::format("push_debug_group {}", name)); }

// Opens the group before the scope object exists, so the push line precedes whatever runs inside
// the scope. The scope is handed a weak pointer, which by itself does not keep the back end alive.
DebugScope RecordingBackend::begin_scope(std::string_view name) {
    push_debug_group(name);
    return DebugScope(weak());
}

// Replaces shape, format, mip count and contents together, so `kind` and `pixel_kind` report the
// new values afterwards. Absent data clears the stored contents and still counts as an upload.
std::expected<void, GraphicsError> FakeTexture::set_data(TextureShape shape, GpuPixelFormat pixel_kind,
                                                         std::uint32_t mip_count,
                                                         std::optional<std::vector<std::uint8_t>> data) {
    if (auto e = backend_->note(fmt::format("texture_set_data {} {} {}", spec.name, describe(shape), describe(pixel_kind))))
        return std::unexpected(std::move(*e));
    spec.shape = shape;
    spec.pixel_kind = pixel_kind;
    spec.mip_count = mip_count;
    spec.data = std::move(data);
    ++uploads;
    return {};
}

std::expected<void, GraphicsError> FakeBuffer::write_data(std::span<const std::uint8_t> data) {
    if (auto e = backend_->note(fmt::format("buffer_write {} {}", spec.name, data.size()))) return std::unexpected(std::move(*e));
    // Grows but does not shrink. Writing 4 bytes over 16 replaces the first 4 and keeps the other
    // 12, as a partial write from offset 0.
    if (bytes.size() < data.size()) bytes.resize(data.size());
    std::copy(data.begin(), data.end(), bytes.begin());
    ++writes;
    return {};
}

std::expected<void, GraphicsError> FakeBuffer::read_data(std::span<std::uint8_t> destination) {
    if (auto e = backend_->note("buffer_read " + spec.name)) return std::unexpected(std::move(*e));
    // Copies what both sides can hold. Reading 8 stored bytes into a destination of 16 fills the
    // first half, leaves the rest as it was and still succeeds.
    const std::size_t n = std::min(destination.size(), bytes.size());
    std::copy_n(bytes.begin(), n, destination.begin());
    return {};
}

// An index past the last buffer is recorded but changes nothing. A valid one replaces the whole
// contents, whatever their earlier length.
void FakeGeometry::set_buffer_data(std::size_t buffer, std::span<const std::uint8_t> data) {
    backend_->note(fmt::format("geometry_set_buffer_data {} {} {}", spec.name, buffer, data.size()));
    if (buffer < spec.buffers.size()) spec.buffers[buffer].data = std::vector<std::uint8_t>(data.begin(), data.end());
}

// Replaces the element list as a whole, kind included, so geometry made with lines becomes
// triangles. `element_count`, and with it the counters of later draws, follows the new list.
void FakeGeometry::set_triangles(std::span<const TriangleIndices> triangles) {
    backend_->note(fmt::format("geometry_set_triangles {} {}", spec.name, triangles.size()));
    spec.elements = ElementSpec::triangles(triangles);
}

void FakeGeometry::set_lines(std::span<const LineIndices> lines) {
    backend_->note(fmt::format("geometry_set_lines {} {}", spec.name, lines.size()));
    spec.elements = ElementSpec::lines(lines);
}

void FakeGeometry::set_points(std::span<const std::uint32_t> points) {
    backend_->note(fmt::format("geometry_set_points {} {}", spec.name, points.size()));
    spec.elements = ElementSpec::points(points);
}

// Leaves a line only; the stored attachments stay as they were.
void FakeFrameBuffer::set_cubemap_face(std::size_t attachment, CubeFace face, std::uint32_t level) {
    backend_->note(fmt::format("set_cubemap_face {} {} {} {}", name, attachment, int(face), level));
}

// No pixels move. The flags are added as words when set, so a color-only blit ends in " color".
void FakeFrameBuffer::blit_to(BackendFrameBuffer& destination, std::array<std::int32_t, 4> s,
                              std::array<std::int32_t, 4> t, bool color, bool depth, bool stencil) {
    const auto* d = dynamic_cast<const FakeFrameBuffer*>(&destination);
    backend_->note(fmt::format("blit {} -> {} [{},{},{},{}] -> [{},{},{},{}]{}{}{}", name, d ? d->name : "?", s[0], s[1],
                               s[2], s[3], t[0], t[1], t[2], t[3], color ? " color" : "", depth ? " depth" : "",
                               stencil ? " stencil" : ""));
}

// Absent values are left out of the line, which tells "not cleared" from "cleared to 0": a depth
// of 0 adds " depth 0", no depth adds nothing.
void FakeFrameBuffer::clear(Rect v, std::optional<Rgba8> color, std::optional<float> depth,
                            std::optional<std::int32_t> stencil) {
    std::string line = fmt::format("clear {} {},{},{},{}", name, v.x, v.y, v.width, v.height);
    if (color) line += fmt::format(" color {},{},{},{}", color->r, color->g, color->b, color->a);
    if (depth) line += fmt::format(" depth {}", *depth);
    if (stencil) line += fmt::format(" stencil {}", *stencil);
    backend_->note(std::move(line));
}

// Hands out the next scripted answer whatever target or index is asked for, and an empty queue
// gives nullopt. Asynchronous reads take from the same queue, so answers must be queued in the
// order the two kinds of read will consume them.
std::optional<std::vector<std::uint8_t>> FakeFrameBuffer::read_pixels(ReadTarget target, std::size_t color_index) {
    backend_->note(fmt::format("read_pixels {} {} {}", name, int(target), color_index));
    if (backend_->pixel_reads.empty()) return std::nullopt;
    auto bytes = std::move(backend_->pixel_reads.front());
    backend_->pixel_reads.pop_front();
    return bytes;
}

// A plain draw is recorded as an instanced one with 0 instances, under the same "draw" operation.
// It is counted once, and the instance number is what tells the two apart.
std::expected<DrawCounters, GraphicsError> FakeFrameBuffer::draw(BackendGeometryBuffer& geometry, Rect viewport,
                                                                  BackendProgram& program, const DrawState& state,
                                                                  std::span<const GpuBindingGroup> groups,
                                                                  DrawRange range) {
    return draw_instances(0, geometry, viewport, program, state, groups, range);
}

std::expected<DrawCounters, GraphicsError> FakeFrameBuffer::draw_instances(std::size_t instances,
                                                                           BackendGeometryBuffer& geometry, Rect viewport,
                                                                           BackendProgram& program,
                                                                           const DrawState& state,
                                                                           std::span<const GpuBindingGroup> groups,
                                                                           DrawRange range) {
    const auto* p = dynamic_cast<const FakeProgram*>(&program);
    const auto* g = dynamic_cast<const FakeGeometry*>(&geometry);
    // Positional initialization follows the member order of RecordedDraw; the empty braces are its
    // bindings, filled in below from the groups in turn.
    RecordedDraw draw{p ? p->name : "?", g ? g->spec.name : "?", viewport, state, {}, instances, range};
    for (const GpuBindingGroup& group : groups) draw.bindings.insert(draw.bindings.end(), group.bindings.begin(), group.bindings.end());
    if (auto e = backend_->note(fmt::format("draw {} {} into {} {},{},{},{}{}", draw.program, draw.geometry, name,
                                            viewport.x, viewport.y, viewport.width, viewport.height,
                                            describe_bindings(groups))))
        return std::unexpected(std::move(*e));
    // Stored after the failure check, so `draws` can be shorter than the number of "draw" lines.
    backend_->draws.push_back(std::move(draw));
    std::size_t triangles = geometry.element_count();
    // A segment overrides the size of the geometry: 12 elements drawn with a segment of 4 report
    // 4. The instance count does not multiply it.
    if (const auto* segment = std::get_if<DrawRange::Segment>(&range.value)) triangles = segment->count;
    return DrawCounters{triangles};
}

void FakeQuery::begin(QueryMode mode) {
    backend_->note(fmt::format("query_begin {}", int(mode)));
    started_ = true;
}

void FakeQuery::end() { backend_->note("query_end"); }

// Answers go to whichever started query asks first, not to the one begun first. An empty queue
// reads as "not ready yet". Neither `end` nor a delivered answer resets the started flag, so
// asking again takes the next answer.
std::optional<QueryOutcome> FakeQuery::try_get_result() {
    if (!started_ || backend_->query_results.empty()) return std::nullopt;
    QueryOutcome result = backend_->query_results.front();
    backend_->query_results.pop_front();
    return result;
}

std::expected<void, GraphicsError> FakeReadBuffer::schedule_pixels_transfer(BackendFrameBuffer& frame_buffer,
                                                                            std::size_t color_index,
                                                                            std::optional<Rect>) {
    const auto* f = dynamic_cast<const FakeFrameBuffer*>(&frame_buffer);
    // A request while one is pending succeeds without a line, so it does not raise the count or
    // use up a scripted failure.
    if (running_) return {};
    if (auto e = backend_->note(fmt::format("schedule_pixels_transfer {} {}", f ? f->name : "?", color_index)))
        return std::unexpected(std::move(*e));
    running_ = true;
    return {};
}

// Until an answer is queued the request stays pending, which lets a test act out a slow read-back.
// Once delivered, the running flag is cleared first, and the buffer can be scheduled again.
std::optional<std::vector<std::uint8_t>> FakeReadBuffer::try_read() {
    if (!running_ || backend_->pixel_reads.empty()) return std::nullopt;
    running_ = false;
    auto bytes = std::move(backend_->pixel_reads.front());
    backend_->pixel_reads.pop_front();
    return bytes;
}

}  // namespace quarn::test
