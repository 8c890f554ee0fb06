#pragma once
// GPU occlusion culling for one observer's G-buffer. The boxes of the
// candidates are drawn against the G-buffer's depth; each visible fragment
// sets its object's bit in the mask of its 16-pixel tile; the masks are
// folded to one word a tile and read back without waiting. Answers land in
// the 1 m cell of the position the test was made from, at the start of a
// later fill, and later fills skip what a cell records hidden.
//
// At most one test is in flight: a test while the read-back is pending
// returns at once and changes nothing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/occlusion/grid_cache.hpp"
#include "engine/renderer/occlusion/matrix_storage.hpp"
#include "engine/renderer/occlusion/optimizer.hpp"
#include "engine/renderer/occlusion/tile_buffer.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class Graph;
class UniformBufferCache;
struct RendererResources;

class OcclusionTester {
public:
    // Depth-stencil, mask and tile textures, the test frame buffer, the
    // optimizer's texture, frame buffer and read-back buffer, then the
    // matrix texture; the first error is returned.
    static GraphicsResult<OcclusionTester> create(GraphicsBackend& backend, std::uint32_t width,
                                                  std::uint32_t height);

    // objects: live nodes of the graph, each once. depth_source: a frame
    // buffer of the tester's size whose depth hides the boxes.
    GraphicsResult<void> try_run_visibility_test(GraphicsBackend& backend, const Graph& graph,
                                                 std::span<const PoolHandle<Node>> objects,
                                                 BackendFrameBuffer& depth_source, glm::vec3 observer_position,
                                                 const glm::mat4& view_projection, UniformBufferCache& uniform_buffers,
                                                 const RendererResources& resources);
    // Takes in the last test's answers once its read-back has arrived;
    // otherwise changes nothing.
    void apply_visibility_results(const Graph& graph);

    // The CPU part of a test: candidates nearest first, tile lists and box
    // matrices, uploaded.
    GraphicsResult<void> upload_data(const Graph& graph);

    const GridCache& grid_cache() const { return grid_cache_; }
    const std::vector<PoolHandle<Node>>& objects_to_test() const { return objects_to_test_; }
    const TileBuffer& tiles() const { return tiles_; }
    const MatrixStorage& matrix_storage() const { return matrix_storage_; }
    const VisibilityBufferOptimizer& optimizer() const { return optimizer_; }
    const std::shared_ptr<BackendFrameBuffer>& frame_buffer() const { return frame_buffer_; }
    const std::shared_ptr<BackendTexture>& tile_texture() const { return tile_buffer_; }
    glm::uvec2 frame_size() const { return frame_size_; }
    std::uint32_t w_tiles() const { return tiles_.w_tiles(); }
    std::uint32_t h_tiles() const { return tiles_.h_tiles(); }

private:
    OcclusionTester() = default;
    void fill_tiles(const Graph& graph);
    GraphicsResult<void> draw_boxes(UniformBufferCache& uniform_buffers, const RendererResources& resources);

    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::shared_ptr<BackendTexture> depth_stencil_;
    std::shared_ptr<BackendTexture> visibility_mask_;
    std::shared_ptr<BackendTexture> tile_buffer_;
    glm::uvec2 frame_size_{0};
    VisibilityBufferOptimizer optimizer_;
    MatrixStorage matrix_storage_;
    // An object's index here is its number in tiles, shaders and masks.
    std::vector<PoolHandle<Node>> objects_to_test_;
    glm::mat4 view_projection_{0.0f};
    glm::vec3 observer_position_{0.0f};
    GridCache grid_cache_;
    TileBuffer tiles_;
};

}  // namespace quarn
