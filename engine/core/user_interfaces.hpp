#pragma once
// The engine's user interfaces. The UI toolkit will supply UiContext and its
// messages; until then a context knows its screen size and hands out the
// messages queued on it.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include <glm/vec2.hpp>

#include "foundation/pool/object_pool.hpp"

namespace quarn {

class UiMessage {
public:
    explicit UiMessage(std::uint64_t id = 0) : id_(id) {}
    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_;
};

class UiContext {
public:
    explicit UiContext(glm::vec2 screen_size) : screen_size_(screen_size) {}

    glm::vec2 screen_size() const { return screen_size_; }
    void update(glm::vec2 screen_size, float /*dt*/) { screen_size_ = screen_size; }

    void send_message(UiMessage message) { messages_.push_back(std::move(message)); }
    // The next message, applied to the context; none when the queue is empty.
    std::optional<UiMessage> poll_message() {
        if (messages_.empty()) return std::nullopt;
        UiMessage m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

private:
    glm::vec2 screen_size_;
    std::deque<UiMessage> messages_;
};

using UiContextPool = ObjectPool<UiContext>;

// Constructors of the toolkit's widgets, used when UI files are read.
struct WidgetConstructorRegistry {};

}  // namespace quarn
