#pragma once
// A scene: its graph and its enabled flag (the rest comes with the scene
// graph).
#include "engine/scene/graph.hpp"

namespace quarn {

class Scene {
public:
    Graph graph;
    bool enabled = true;
};

}  // namespace quarn
