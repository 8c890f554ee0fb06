/*
 * Maps each RecvError to a fixed message; the views point at string literals, so they stay valid
 * for the program's lifetime.
 */
#include "foundation/sync/channel.hpp"

namespace quarn {

std::string_view to_string(RecvError error) {
    switch (error) {
        case RecvError::Empty: return "receiving on an empty channel";
        case RecvError::Timeout: return "timed out waiting on channel";
        case RecvError::Disconnected: return "receiving on a closed channel";
    }
    return "unknown channel error";
}

}  // namespace quarn
