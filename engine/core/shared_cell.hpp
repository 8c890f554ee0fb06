#pragma once
// A reference-counted holder of one unsigned 32-bit value. Copies share the
// value, so the application can keep one and change the setting while the
// loops read it on every pass.
#include <atomic>
#include <cstdint>
#include <memory>

namespace quarn {

class SharedCell {
public:
    explicit SharedCell(std::uint32_t value = 0) : value_(std::make_shared<std::atomic<std::uint32_t>>(value)) {}

    std::uint32_t get() const { return value_->load(std::memory_order_relaxed); }
    void set(std::uint32_t value) const { value_->store(value, std::memory_order_relaxed); }
    SharedCell clone() const { return *this; }
    // The shared value itself, for holders outside the engine.
    std::shared_ptr<std::atomic<std::uint32_t>> handle() const { return value_; }

private:
    std::shared_ptr<std::atomic<std::uint32_t>> value_;
};

}  // namespace quarn
