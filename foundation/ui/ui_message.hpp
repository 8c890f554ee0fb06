#pragma once
// A change sent to one widget; queued on the interface and applied, in the
// order sent, when it is polled.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/ui/widget.hpp"

namespace quarn {

struct UiMessageData {
    struct None {};
    // Takes the widget and everything under it out of the tree.
    struct Remove {};
    struct Visibility {
        bool visible = true;
    };
    struct Text {
        std::string text;
    };
    struct DesiredPosition {
        glm::vec2 position{0.0f};
    };
    struct Width {
        float width = 0.0f;
    };
    struct Height {
        float height = 0.0f;
    };
    // Text colour, or every triangle's colour of a vector image.
    struct Foreground {
        Color color;
    };
    // A border's fill.
    struct Background {
        Color color;
    };
    // A border's outline.
    struct Outline {
        Color color;
    };
    struct FontSize {
        float size = 0.0f;
    };
    struct Runs {
        std::vector<TextRun> runs;
    };
    struct Triangles {
        std::vector<VectorTriangle> triangles;
    };
    // An image widget's texture.
    struct Texture {
        ResourceHandle<TextureAsset> texture;
    };
    using Value = std::variant<None, Remove, Visibility, Text, DesiredPosition, Width, Height, Foreground, Background,
                               Outline, FontSize, Runs, Triangles, Texture>;
};

class UiMessage {
public:
    // A message for no widget that only carries the sender's tag.
    explicit UiMessage(std::uint64_t id = 0) : id_(id) {}
    UiMessage(WidgetHandle destination, UiMessageData::Value data)
        : destination_(destination), data_(std::move(data)) {}

    std::uint64_t id() const { return id_; }
    WidgetHandle destination() const { return destination_; }
    const UiMessageData::Value& data() const { return data_; }

private:
    std::uint64_t id_ = 0;
    WidgetHandle destination_;
    UiMessageData::Value data_;
};

}  // namespace quarn
