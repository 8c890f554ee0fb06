#pragma once
// Messages between the scripts of one scene: a boxed payload and who
// receives it (one node, a node's ancestors or subtree, or every
// subscriber), sent through the scene's sender and delivered by its
// ScriptMessageDispatcher later in the same engine step.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

#include "engine/core/type_identity.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/sync/channel.hpp"

namespace quarn {

class Node;

// A payload is keyed for subscriptions by its dynamic type, unless it
// answers a 64-bit type key of its own; subscriber and sender must agree.
class ScriptPayload {
public:
    virtual ~ScriptPayload() = default;
    virtual std::string debug_text() const = 0;
    virtual std::optional<std::uint64_t> type_key() const { return std::nullopt; }
    TypeIdentity type_identity() const { return TypeIdentity::of(typeid(*this)); }
};

enum class MessageRouting { Up, Down };

struct ScriptMessageKind {
    struct Targeted {
        PoolHandle<Node> node;
    };
    struct Hierarchical {
        PoolHandle<Node> root;
        MessageRouting routing = MessageRouting::Up;
    };
    struct Global {};

    std::variant<Targeted, Hierarchical, Global> value;

    std::string debug_text() const;
};

struct ScriptMessage {
    std::unique_ptr<ScriptPayload> payload;
    ScriptMessageKind kind;

    // ScriptMessage { payload: ..., kind: ... }
    std::string debug_text() const;
};

// The run-time identity of a payload type or its 64-bit key.
struct SubscriptionKey {
    std::variant<TypeIdentity, std::uint64_t> value;

    static SubscriptionKey of(const ScriptPayload& payload) {
        if (auto key = payload.type_key()) return {*key};
        return {payload.type_identity()};
    }
    template <class T>
    static SubscriptionKey of_type() {
        return {TypeIdentity::of<T>()};
    }
    bool operator==(const SubscriptionKey&) const = default;
};

inline void fx_hash(FxHasher& h, const SubscriptionKey& key) {
    h.write_u64(key.value.index());
    if (const auto* t = std::get_if<TypeIdentity>(&key.value)) fx_hash(h, *t);
    else h.write_u64(std::get<std::uint64_t>(key.value));
}

// The sending end a scene lends its scripts; a send fails only when the
// scene's registration is gone.
class ScriptMessageSender {
public:
    explicit ScriptMessageSender(Sender<ScriptMessage> sender) : sender_(std::move(sender)) {}

    bool send(std::unique_ptr<ScriptPayload> payload, ScriptMessageKind kind) {
        return sender_.send(ScriptMessage{std::move(payload), std::move(kind)}).has_value();
    }
    template <class P>
    bool send_to_target(PoolHandle<Node> node, P payload) {
        return send(std::make_unique<P>(std::move(payload)), {ScriptMessageKind::Targeted{node}});
    }
    template <class P>
    bool send_hierarchical(PoolHandle<Node> root, MessageRouting routing, P payload) {
        return send(std::make_unique<P>(std::move(payload)), {ScriptMessageKind::Hierarchical{root, routing}});
    }
    template <class P>
    bool send_global(P payload) {
        return send(std::make_unique<P>(std::move(payload)), {ScriptMessageKind::Global{}});
    }

private:
    Sender<ScriptMessage> sender_;
};

}  // namespace quarn
