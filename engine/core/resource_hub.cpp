#include "engine/core/resource_hub.hpp"

namespace quarn {

namespace {

// No registry file is read yet: the table counts as loaded once asked for.
class ImmediateRegistry final : public ResourceRegistry {
public:
    void update_or_load() override { loaded_ = true; }
    bool is_loaded() const override { return loaded_; }

private:
    bool loaded_ = false;
};

}  // namespace

void ResourceHub::State::update(float /*dt*/) {}

ResourceHub::ResourceHub(std::shared_ptr<AsyncTaskPool> task_pool) : task_pool_(std::move(task_pool)) {
    state_.lock()->registry = std::make_shared<ImmediateRegistry>();
}

void ResourceHub::update_or_load_registry() {
    auto registry = state()->registry;
    registry->update_or_load();
}

bool ResourceHub::is_registry_loaded() {
    auto registry = state()->registry;
    return registry->is_loaded();
}

}  // namespace quarn
