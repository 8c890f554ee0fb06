#pragma once
// The heap a piece of work holds at its peak on this thread, counted through
// the sanitizer's allocation hooks: only in the sanitize build (which CI
// runs); elsewhere the work runs unmetered and the answer is none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(TARVEX_ASAN)
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace quarn::heap_meter {

#if defined(TARVEX_ASAN)
namespace detail {
inline thread_local bool metering = false;
inline thread_local std::int64_t live = 0;
inline thread_local std::int64_t peak = 0;

inline void on_malloc(const volatile void*, std::size_t n) {
    if (!metering) return;
    live += std::int64_t(n);
    peak = std::max(peak, live);
}
inline void on_free(const volatile void* p) {
    if (metering && p) live -= std::int64_t(__sanitizer_get_allocated_size(p));
}
}  // namespace detail

template <class F>
std::optional<std::int64_t> peak_bytes(F&& run) {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&detail::on_malloc, &detail::on_free) != 0;
    if (!installed) {
        run();
        return std::nullopt;
    }
    detail::live = detail::peak = 0;
    detail::metering = true;
    struct Stop {
        ~Stop() { detail::metering = false; }
    } stop;
    run();
    return detail::peak;
}
#else
template <class F>
std::optional<std::int64_t> peak_bytes(F&& run) {
    run();
    return std::nullopt;
}
#endif

}  // namespace quarn::heap_meter
