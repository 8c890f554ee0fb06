/*
 * Holds the parts of the object pool that do not depend on the object type: the wording of its
 * errors and the stop on a bad handle. ObjectPool fills a PoolError, and describe picks the text
 * by kind.
 */
#include "foundation/pool/object_pool.hpp"

#include "foundation/log/fatal.hpp"

namespace quarn {

std::string PoolError::describe() const {
    switch (kind) {
        case PoolErrorKind::IndexOutOfBounds:
            return fmt::format("Index {} is out of bounds: the pool has {} records.", index, record_count);
        case PoolErrorKind::Vacant:
            return fmt::format("The slot {} is vacant.", index);
        case PoolErrorKind::StaleGeneration:
            return fmt::format("The handle {}:{} is stale: the slot has generation {}.", index, generation,
                               record_generation);
        case PoolErrorKind::TakenOut:
            return fmt::format("The object at {}:{} was taken out of the pool.", index, generation);
        case PoolErrorKind::Occupied:
            return fmt::format("The slot {} is already occupied.", index);
        case PoolErrorKind::NotTakenOut:
            return fmt::format("The slot {} holds no taken-out object to put back.", index);
    }
    // Reached only by a kind without a case above.
    return "Unknown pool error.";
}

namespace pool_detail {

// The pool dereferences the payload right after its check, so this must not return; it relies on
// stop for that.
void invalid_handle(const PoolError& error) { stop("The handle must be valid! " + error.describe()); }

std::string invalid_records(std::string_view what, std::uint32_t index) {
    return fmt::format("Invalid pool records: {} (index {})", what, index);
}

}  // namespace pool_detail
}  // namespace quarn
