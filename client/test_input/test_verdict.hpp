#pragma once
// The outcome of a scripted test run.
#include <cstdint>
#include <string>
#include <variant>

namespace client {

namespace test_verdict {
struct Passed {};
struct Failed {
    std::string message;
};
}  // namespace test_verdict

using TestVerdict = std::variant<test_verdict::Passed, test_verdict::Failed>;

// 0 passed, 1 failed.
inline int exit_code(const TestVerdict& verdict) { return static_cast<int>(verdict.index()); }
// Game ticks the run goes on after its steps before it ends: 2 s after a
// pass, 8 s after a failure.
inline std::uint64_t grace_ticks(const TestVerdict& verdict) { return verdict.index() == 0 ? 384 : 1536; }

// Process exit codes of a scripted run beyond the verdict's.
inline constexpr int EXIT_UNJUDGED = 2;
inline constexpr int EXIT_CONNECTION_LOST = 3;
inline constexpr int EXIT_REFUSED = 4;

}  // namespace client
