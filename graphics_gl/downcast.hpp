#pragma once
// Resources handed back to the server must be its own; anything else is a
// programming error. An exact type check keeps the per-draw cost to a
// compare.
#include <typeinfo>

#include "foundation/log/fatal.hpp"

namespace quarn_gl {

template <class T, class Base>
T& as_gl(Base& resource, const char* rule) {
    if (typeid(resource) != typeid(T)) quarn::stop(rule);
    return static_cast<T&>(resource);
}

}  // namespace quarn_gl
