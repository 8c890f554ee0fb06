#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "engine/tests/fbx_mutation_corpus.hpp"
#include "foundation/log/log.hpp"

#if defined(TARVEX_ASAN)
// The sanitizer runtime's hook entry; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
#define TARVEX_ALLOCATION_HOOKS 1
#endif

namespace quarn {
namespace fbx_mutation_test {

namespace corpus = fbx_mutation_corpus;

// The largest single allocation while armed, seen through the sanitizer's
// allocator hooks; without the sanitizer nothing is measured.
std::atomic<bool> armed{false};
std::atomic<std::size_t> largest{0};

#if defined(TARVEX_ALLOCATION_HOOKS)
void on_malloc(const volatile void*, std::size_t size) {
    if (!armed.load(std::memory_order_relaxed)) return;
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void on_free(const volatile void*) {}
bool hooks_installed() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    return installed;
}
#else
bool hooks_installed() { return false; }
#endif

// A few thousand mutants of one valid scene go through the whole import:
// none crashes, and none allocates more than 64 MiB at once. The time per
// input is shown by bench_fbx_mutations on the same inputs.
TEST(FbxMutations, TheWholeImportRefusesOrLoadsEveryMutantWithinBoundedMemory) {
    const auto seed = corpus::run_import(corpus::seed_file());
    ASSERT_TRUE(seed) << seed.error().to_string();
    const auto inputs = corpus::inputs();
    const bool measured = hooks_installed();
    log::Capture quiet;
    std::size_t loaded = 0;
    largest = 0;
    armed = true;
    for (const auto& data : inputs) loaded += corpus::run_import(data).has_value() ? 1 : 0;
    armed = false;
    // Mutants must reach past the reader: some still load.
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, inputs.size());
    if (measured) {
        EXPECT_LE(largest.load(), std::size_t{64} << 20);
    } else {
        GTEST_LOG_(INFO) << "allocation sizes are measured only under AddressSanitizer";
    }
}

}  // namespace fbx_mutation_test
}  // namespace quarn
