// Included ahead of every source by g++ 12: its optimiser reports buffer
// overruns and unset values inside these standard headers that cannot happen
// (the std::string, std::optional and std::variant code it inlines into ours).
// The warnings stay on for every other line.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Wnonnull"
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include <algorithm>
#include <compare>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#pragma GCC diagnostic pop
