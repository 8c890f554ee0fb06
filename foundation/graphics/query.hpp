/*
 * Brackets work between begin, which picks the mode, and end, after which try_get_result is polled
 * until its optional holds an outcome.
 */
#pragma once
// Occlusion queries, polled without waiting for the GPU.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quarn {

enum class QueryMode : std::uint32_t { SamplesPassed, AnySamplesPassed };

// Check which alternative is held before reading it: a count of 0 and a false flag compare
// unequal, since the alternatives differ.
struct QueryOutcome {
    struct SamplesCount {
        std::uint32_t count = 0;
        bool operator==(const SamplesCount&) const = default;
    };
    struct AnySamples {
        bool passed = false;
        bool operator==(const AnySamples&) const = default;
    };
    std::variant<SamplesCount, AnySamples> value;
    bool operator==(const QueryOutcome&) const = default;
};

class BackendQuery {
public:
    virtual ~BackendQuery() = default;
    virtual std::string debug_text() const = 0;
    virtual void begin(QueryMode mode) = 0;
    virtual void end() = 0;
    virtual bool is_started() const = 0;
    virtual std::optional<QueryOutcome> try_get_result() = 0;
};

}  // namespace quarn
