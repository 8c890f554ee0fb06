#pragma once
// A scene's script messages: the receiving end of its channel and which
// nodes subscribed to which payload types. Delivery runs once per engine
// step and scene, after the update loop.
#include <deque>
#include <vector>

#include "engine/core/game_error.hpp"
#include "engine/core/script_message.hpp"
#include "engine/scene/graph/update_switches.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class Scene;
struct ScriptMessageCallContext;

class ScriptMessageDispatcher {
public:
    // One run delivers at most this many messages; the rest wait for the
    // next step, so scripts that answer each other cannot hang a step.
    static constexpr std::size_t kMaxMessagesPerRun = 4096;

    explicit ScriptMessageDispatcher(Receiver<ScriptMessage> receiver) : receiver_(std::move(receiver)) {}

    void subscribe(const SubscriptionKey& key, PoolHandle<Node> node) { subscriptions_[key].insert(node); }
    template <class P>
    void subscribe_to(PoolHandle<Node> node) {
        subscribe(SubscriptionKey::of_type<P>(), node);
    }
    // The node leaves one payload type; its set stays, possibly empty.
    void unsubscribe(const SubscriptionKey& key, PoolHandle<Node> node) {
        if (auto it = subscriptions_.find(key); it != subscriptions_.end()) it->second.erase(node);
    }
    // The node leaves every payload type.
    void unsubscribe_everything(PoolHandle<Node> node) {
        for (auto& [key, nodes] : subscriptions_) nodes.erase(node);
    }
    bool is_subscribed(const SubscriptionKey& key, PoolHandle<Node> node) const {
        auto it = subscriptions_.find(key);
        return it != subscriptions_.end() && it->second.contains(node);
    }

    // Delivers every waiting message, also those sent while it runs, up to
    // the cap. The context's scene is the dispatcher's scene.
    void deliver(ScriptMessageCallContext& context, std::deque<GameErrorContainer>& error_queue);

private:
    void deliver_one(ScriptMessage& message, ScriptMessageCallContext& context,
                     std::deque<GameErrorContainer>& error_queue);

    Receiver<ScriptMessage> receiver_;
    FxHashMap<SubscriptionKey, FxHashSet<PoolHandle<Node>>> subscriptions_;
    std::vector<PoolHandle<Node>> listing_;
    std::vector<PoolHandle<Node>> work_;
};

}  // namespace quarn
