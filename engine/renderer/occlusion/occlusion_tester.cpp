/*
 * Finds out which objects are hidden by drawing their boxes against a copy of the scene's depth. A
 * test sorts the candidates, lists them per screen tile, draws the boxes into a mask and has the
 * optimizer reduce it to one word a tile. The answer is read back later and stored in the grid
 * cell the observer stood in when the test began. The object list, tiles and observer position are
 * therefore shared between starting a test and applying its results, and must not change in
 * between.
 */
#include "engine/renderer/occlusion/occlusion_tester.hpp"

#include <algorithm>
#include <utility>

#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/renderer_resources.hpp"
#include "engine/scene/graph/graph.hpp"

namespace quarn {

namespace {

// Drawn boxes, and the box that holds the observer, are grown by this much
// so that faces lying on the depth they are tested against still pass.
constexpr float kBoxGrowth = 0.005f;

// Each side moves out by 0.005, so a box gains 0.01 in every dimension and a flat one gets some
// thickness.
BoundingBox grown(BoundingBox box) {
    box.min -= kBoxGrowth;
    box.max += kBoxGrowth;
    return box;
}

// Squared distance times 1000, saturating; negative and NaN give 0.
std::uint64_t distance_key(glm::vec3 a, glm::vec3 b) {
    // Points 3 apart give 9 * 1000 = 9000. The factor keeps three decimals of the squared distance
    // that truncation to an integer would drop.
    const glm::vec3 d = a - b;
    const float k = (d.x * d.x + d.y * d.y + d.z * d.z) * 1000.0f;
    if (!(k > 0.0f)) return 0;
    // 2^64 is the first float past the largest key, and casting it or anything above is undefined.
    if (k >= 18446744073709551616.0f) return ~std::uint64_t(0);
    return std::uint64_t(k);
}

// Moves a created resource into its member, or passes the error on and leaves the member as it
// was.
template <class T>
GraphicsResult<void> take(GraphicsResult<std::shared_ptr<T>> made, std::shared_ptr<T>& into) {
    if (!made) return std::unexpected(std::move(made).error());
    into = std::move(*made);
    return {};
}

}  // namespace

// Builds all targets for one fixed frame size; the first failure abandons the half-built tester.
GraphicsResult<OcclusionTester> OcclusionTester::create(GraphicsBackend& backend, std::uint32_t width,
                                                        std::uint32_t height) {
    OcclusionTester t;
    t.frame_size_ = {width, height};
    const glm::uvec2 tiles = tile_counts(t.frame_size_);
    if (auto r = take(backend.create_2d_render_target("OcclusionTesterDepthStencilTexture", GpuPixelFormat::D24S8,
                                                      width, height),
                      t.depth_stencil_);
        !r)
        return std::unexpected(std::move(r).error());
    if (auto r = take(backend.create_2d_render_target("OcclusionTesterVisibilityMask", GpuPixelFormat::RGBA8, width,
                                                      height),
                      t.visibility_mask_);
        !r)
        return std::unexpected(std::move(r).error());
    // 33 texels a tile along x; upload_data sends the tile list in this same shape.
    if (auto r = take(backend.create_2d_render_target("OcclusionTesterTileBuffer", GpuPixelFormat::R32UI,
                                                      tiles.x * 33, tiles.y),
                      t.tile_buffer_);
        !r)
        return std::unexpected(std::move(r).error());
    if (auto r = take(backend.create_frame_buffer(FrameAttachment{AttachmentRole::DepthStencil, t.depth_stencil_, 0},
                                                  {FrameAttachment{AttachmentRole::Color, t.visibility_mask_, 0}}),
                      t.frame_buffer_);
        !r)
        return std::unexpected(std::move(r).error());
    auto optimizer = VisibilityBufferOptimizer::create(backend, tiles.x, tiles.y);
    if (!optimizer) return std::unexpected(std::move(optimizer).error());
    t.optimizer_ = std::move(*optimizer);
    auto matrices = MatrixStorage::create(backend);
    if (!matrices) return std::unexpected(std::move(matrices).error());
    t.matrix_storage_ = std::move(*matrices);
    t.tiles_ = TileBuffer(tiles.x, tiles.y);
    return t;
}

GraphicsResult<void> OcclusionTester::try_run_visibility_test(
    GraphicsBackend& backend, const Graph& graph, std::span<const PoolHandle<Node>> objects,
    BackendFrameBuffer& depth_source, glm::vec3 observer_position, const glm::mat4& view_projection,
    UniformBufferCache& uniform_buffers, const RendererResources& resources) {
    const DebugScope scope = backend.begin_scope("VisibilityTest");
    // While a read-back is pending nothing is touched: its bits refer to positions in the current
    // object list, so replacing the list now would credit results to the wrong nodes.
    if (optimizer_.read_buffer().is_request_running()) return {};

    view_projection_ = view_projection;
    observer_position_ = observer_position;
    const std::int32_t w = std::int32_t(frame_size_.x), h = std::int32_t(frame_size_.y);
    // Depth only: the boxes are tested against what the scene has already drawn.
    depth_source.blit_to(*frame_buffer_, {0, 0, w, h}, {0, 0, w, h}, false, true, false);

    // A cell seen for the first time tests nothing: its (empty) answer
    // creates the cell, and the next test from there covers everything.
    objects_to_test_.clear();
    if (const NodeVisibilityMap* cell = grid_cache_.cell(observer_position_))
        for (PoolHandle<Node> object : objects)
            if (cell->needs_test(object)) objects_to_test_.push_back(object);

    // Clears the mask colour alone; clearing depth here would wipe the copy the boxes are tested
    // against.
    frame_buffer_->clear(Rect{0, 0, w, h}, Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    if (auto uploaded = upload_data(graph); !uploaded) return uploaded;
    if (!objects_to_test_.empty())
        if (auto drawn = draw_boxes(uniform_buffers, resources); !drawn) return drawn;
    // Runs even when no box was drawn, since a new cell is only created once a read-back arrives.
    return optimizer_.run(backend, visibility_mask_, uniform_buffers, resources);
}

GraphicsResult<void> OcclusionTester::upload_data(const Graph& graph) {
    // Nearest first: tiles are filled in list order, so near objects claim slots before far ones.
    // The sort has to precede both the tiles and the matrices, because each refers to an object by
    // its index in this list.
    if (objects_to_test_.size() >= 2) {
        std::vector<std::pair<std::uint64_t, PoolHandle<Node>>> keyed;
        keyed.reserve(objects_to_test_.size());
        for (PoolHandle<Node> object : objects_to_test_) {
            const Node* node = graph.try_get(object);
            // The caller passes live nodes; a gone one goes last.
            keyed.emplace_back(node ? distance_key(node->base().global_position(), observer_position_)
                                    : ~std::uint64_t(0),
                               object);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keyed.size(); ++i) objects_to_test_[i] = keyed[i].second;
    }

    fill_tiles(graph);
    const TextureShape shape = TextureShape::rectangle(tiles_.w_tiles() * 33, tiles_.h_tiles());
    const std::span<const std::uint8_t> bytes = tiles_.bytes();
    if (auto r = tile_buffer_->set_data(shape, GpuPixelFormat::R32UI, 1,
                                        std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        !r)
        return r;

    matrix_storage_.clear();
    for (PoolHandle<Node> object : objects_to_test_) {
        const Node* node = graph.try_get(object);
        if (!node) {
            // Keeps instance i on object i; a zero matrix draws nothing.
            matrix_storage_.push(glm::mat4(0.0f));
            continue;
        }
        // Scale applies first, then the move. A box from (1,0,0) to (3,2,2) becomes a cube scaled
        // by 2.01 on each axis around (2,1,1).
        const BoundingBox box = grown((*node)->world_bounding_box());
        matrix_storage_.push(glm::scale(glm::translate(glm::mat4(1.0f), box.center()), box.size()));
    }
    return matrix_storage_.upload();
}

// Enters each live object, by list index, in the tiles its box covers on screen. A gone node takes
// no slot, but its index stays reserved so the others keep theirs.
void OcclusionTester::fill_tiles(const Graph& graph) {
    tiles_.reset_counts();
    for (std::size_t i = 0; i < objects_to_test_.size(); ++i)
        if (const Node* node = graph.try_get(objects_to_test_[i]))
            tiles_.add_object(std::uint32_t(i), screen_tile_range((*node)->world_bounding_box(), view_projection_,
                                                                  frame_size_));
}

// Draws one box per listed object into the visibility mask. The list must not be empty.
GraphicsResult<void> OcclusionTester::draw_boxes(UniformBufferCache& uniform_buffers,
                                                 const RendererResources& resources) {
    static const InternedString properties_name("properties"), view_projection_name("viewProjection"),
        tile_size_name("tileSize"), height_name("frameBufferHeight"), matrices_name("matrices"),
        tile_buffer_name("tileBuffer");
    // The property group stores pointers to these values, so they have to live until the pass has
    // run.
    const MaterialValue view_projection(view_projection_);
    const MaterialValue tile_size{std::int32_t(kOcclusionTileSize)};
    const MaterialValue frame_height(float(frame_size_.y));
    const auto properties = PropertyGroup<3>::from(std::array<NamedRenderValue<const MaterialValue*>, 3>{{
        {view_projection_name, &view_projection},
        {tile_size_name, &tile_size},
        {height_name, &frame_height},
    }});
    const auto material = RenderMaterial<3>::from(std::array<NamedRenderValue<GpuResourceBinding>, 3>{{
        {matrices_name, GpuResourceBinding::texture(matrix_storage_.texture(), resources.nearest_clamp_sampler)},
        {tile_buffer_name, GpuResourceBinding::texture(tile_buffer_, resources.nearest_clamp_sampler)},
        {properties_name, GpuResourceBinding::property_group(properties.values())},
    }});
    const Rect viewport{0, 0, std::int32_t(frame_size_.x), std::int32_t(frame_size_.y)};
    const RenderPassContainer& shader = *resources.shaders.visibility;
    const DrawRange all{DrawRange::All{}};
    // A single object takes the plain draw and uses matrix 0; from two on, the instance number
    // selects the matrix.
    auto drawn = objects_to_test_.size() == 1
                     ? shader.run_pass(render_pass_names().primary, *frame_buffer_, *resources.cube, viewport, material,
                                       uniform_buffers, all, std::nullopt)
                     : shader.run_pass_instanced(objects_to_test_.size(), render_pass_names().primary, *frame_buffer_,
                                                 *resources.cube, viewport, material, uniform_buffers, all);
    if (!drawn) return std::unexpected(std::move(drawn).error());
    return {};
}

// Does nothing until the read-back is ready, so it can be called every frame. Results go to the
// cell the test started from, even if the observer has moved since.
void OcclusionTester::apply_visibility_results(const Graph& graph) {
    const std::optional<std::vector<std::uint8_t>> data = optimizer_.read_buffer().try_read();
    if (!data) return;
    const auto word = [&](std::size_t k) {
        // A word past the end of the data reads as 0, meaning no object seen in that tile.
        if (k * 4 + 4 > data->size()) return std::uint32_t(0);
        const std::uint8_t* b = data->data() + k * 4;
        // Lowest byte first: the bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    };

    // An object that got a slot in no tile was not tested at all: its entry
    // stays as it was rather than being recorded hidden.
    std::vector<bool> visible(objects_to_test_.size(), false), slotted(objects_to_test_.size(), false);
    const std::uint32_t w = tiles_.w_tiles(), h = tiles_.h_tiles();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Read-back rows run from the bottom, tile rows from the top.
            const std::uint32_t mask = word(std::size_t(h - 1 - y) * w + x);
            const OcclusionTile& tile = tiles_.tile(x, y);
            // Bit b answers for slot b. With three slots and mask 5 (binary 101), the objects in
            // slots 0 and 2 were seen and the one in slot 1 was not.
            for (std::uint32_t b = 0; b < tile.count; ++b) {
                const std::uint32_t object = tile.objects[b];
                if (object >= objects_to_test_.size()) continue;
                slotted[object] = true;
                // One tile is enough: an object covering several tiles is visible if any of them
                // saw it.
                if (mask >> b & 1u) visible[object] = true;
            }
        }

    NodeVisibilityMap& cell = grid_cache_.get_or_insert_cell(observer_position_);
    for (std::size_t k = 0; k < objects_to_test_.size(); ++k)
        if (slotted[k]) cell.set(objects_to_test_[k], visible[k]);
    // Overrides the test for boxes around the observer, whose faces may all fail it from inside.
    // This covers every entry of the cell, not just those tested now; entries of gone nodes are
    // left alone.
    for (auto& [handle, seen] : cell.entries())
        if (const Node* node = graph.try_get(handle))
            if (grown((*node)->world_bounding_box()).is_contains_point(observer_position_)) seen = true;
}

}  // namespace quarn
