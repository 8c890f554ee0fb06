#pragma once
// The scene graph, reduced to what the engine core touches: the scene's
// sound context and node names for error reports.
#include <optional>
#include <string>

#include "foundation/pool/pool_handle.hpp"
#include "sound/context.hpp"

namespace quarn {

class Node;

class Graph {
public:
    Graph() : sound_context_(quarn_sound::SoundContext::create()) {}

    // The native context the sound engine renders.
    const quarn_sound::SoundContext& sound_context() const { return sound_context_; }

    // The name of a live node; nothing for a handle that names none.
    std::optional<std::string> node_name(PoolHandle<Node> /*node*/) const { return std::nullopt; }

private:
    quarn_sound::SoundContext sound_context_;
};

}  // namespace quarn
