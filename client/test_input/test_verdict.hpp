#pragma once
// The outcome of a scripted test run.
#include <string>
#include <variant>

namespace client {

namespace test_verdict {
struct Passed {};
struct Failed {
    std::string message;
};
struct Timeout {};
struct ConnectionError {};
}  // namespace test_verdict

using TestVerdict =
    std::variant<test_verdict::Passed, test_verdict::Failed, test_verdict::Timeout, test_verdict::ConnectionError>;

// 0 passed, 1 failed, 2 timeout, 3 connection error.
inline int exit_code(const TestVerdict& verdict) { return static_cast<int>(verdict.index()); }

}  // namespace client
