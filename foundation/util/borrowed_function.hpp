#pragma once
// A borrowed caller function: it must outlive every call. Kept as a pointer
// and a trampoline, so that passing one allocates nothing.
#include <type_traits>

namespace quarn {

template <class Signature>
class BorrowedFunction;

template <class R, class... Args>
class BorrowedFunction<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cv_t<F>, BorrowedFunction> && std::is_invocable_r_v<R, F&, Args...>)
    BorrowedFunction(F& f)  // NOLINT: implicit on purpose, like a reference
        : object_(static_cast<const void*>(&f)), call_([](const void* o, Args... args) -> R {
              return (*static_cast<F*>(const_cast<void*>(o)))(static_cast<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, static_cast<Args>(args)...); }

private:
    const void* object_;
    R (*call_)(const void*, Args...);
};

}  // namespace quarn
