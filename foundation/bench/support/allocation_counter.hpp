// Counts heap allocations by replacing the global allocation operators.
// Include in exactly one source file of a benchmark executable.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_support {

inline std::atomic<std::uint64_t> g_allocations{0};

// Kept out of line so that the compiler does not pair the replaced
// operators' malloc and free by itself.
[[gnu::noinline]] inline void release(void* p) noexcept { std::free(p); }

}  // namespace bench_support

void* operator new(std::size_t size) {
    bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = std::size_t(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { bench_support::release(p); }
void operator delete[](void* p) noexcept { bench_support::release(p); }
void operator delete(void* p, std::size_t) noexcept { bench_support::release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench_support::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench_support::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bench_support::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bench_support::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bench_support::release(p); }
