/*
 * Collects matrices on the CPU and uploads them as one float texture that an instanced draw can
 * index. The texture exists from creation on, so it can be bound before the first upload.
 */
#include "engine/renderer/occlusion/matrix_storage.hpp"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

std::vector<std::uint8_t> matrix_bytes(const std::vector<glm::mat4>& matrices, std::size_t total) {
    // The total must be at least the number of matrices; the surplus stays zero.
    std::vector<std::uint8_t> bytes(total * sizeof(glm::mat4), 0);
    if (!matrices.empty()) std::memcpy(bytes.data(), matrices.data(), matrices.size() * sizeof(glm::mat4));
    return bytes;
}

}  // namespace

GraphicsResult<MatrixStorage> MatrixStorage::create(GraphicsBackend& backend) {
    MatrixStorage s;
    auto texture = backend.create_texture(TextureSpec{"MatrixStorage", TextureShape::rectangle(4, 1),
                                                      GpuPixelFormat::RGBA32F, 1, 0, 1000,
                                                      matrix_bytes({glm::mat4(1.0f)}, 1)});
    if (!texture) return std::unexpected(std::move(texture).error());
    s.texture_ = std::move(*texture);
    return s;
}

GraphicsResult<void> MatrixStorage::upload() {
    if (matrices_.empty()) return {};
    const std::size_t texels = matrices_.size() * 4;
    // For 300 matrices: 1200 texels, width 1024, height 2. That is room for 512 matrices, so 212
    // zero ones pad the end.
    const std::size_t width = std::min<std::size_t>(texels, kMaxWidth);
    const std::size_t height = std::max<std::size_t>((texels + width - 1) / width, 1);
    // Width is a multiple of 4, so whole matrices fill the last row.
    return texture_->set_data(TextureShape::rectangle(std::uint32_t(width), std::uint32_t(height)),
                              GpuPixelFormat::RGBA32F, 1, matrix_bytes(matrices_, width * height / 4));
}

}  // namespace quarn
