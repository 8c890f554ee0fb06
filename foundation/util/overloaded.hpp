#pragma once

namespace quarn {

// A visitor made of lambdas, one per alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace quarn
