#pragma once
// Box matrices for one instanced draw, in a float texture: four RGBA32F
// texels a matrix (its columns), rows of at most 1024 texels.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/graphics/backend.hpp"

namespace quarn {

class MatrixStorage {
public:
    static constexpr std::uint32_t kMaxWidth = 1024;

    // A 4 x 1 texture holding the identity.
    static GraphicsResult<MatrixStorage> create(GraphicsBackend& backend);

    void clear() { matrices_.clear(); }
    void push(const glm::mat4& m) { matrices_.push_back(m); }
    // Pads with zero matrices to fill the last row; with no matrix nothing
    // is uploaded.
    GraphicsResult<void> upload();

    const std::vector<glm::mat4>& matrices() const { return matrices_; }
    const std::shared_ptr<BackendTexture>& texture() const { return texture_; }

private:
    std::vector<glm::mat4> matrices_;
    std::shared_ptr<BackendTexture> texture_;
};

}  // namespace quarn
