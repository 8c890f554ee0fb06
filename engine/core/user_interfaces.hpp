#pragma once
// The engine's user interfaces. The UI toolkit will supply UiContext and its
// messages; until then a context only knows its screen size.
#include <glm/vec2.hpp>

#include "foundation/pool/object_pool.hpp"

namespace quarn {

class UiMessage {};

class UiContext {
public:
    explicit UiContext(glm::vec2 screen_size) : screen_size_(screen_size) {}

    glm::vec2 screen_size() const { return screen_size_; }
    void update(glm::vec2 screen_size, float /*dt*/) { screen_size_ = screen_size; }

private:
    glm::vec2 screen_size_;
};

using UiContextPool = ObjectPool<UiContext>;

// Constructors of the toolkit's widgets, used when UI files are read.
struct WidgetConstructorRegistry {};

}  // namespace quarn
