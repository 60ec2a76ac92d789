#pragma once

#include <exception>
#include <utility>

namespace kalm::ui {

// The general error display: the text of an error that no window handled itself.
void showError(const std::exception& e) noexcept;
// The same for an exception that is not a std::exception.
void showUnknownError() noexcept;

// Runs `f` and shows whatever it throws through the general error display, so that no
// exception unwinds through Qt's own frames. Every signal handler, timer tick and device
// callback runs inside it.
template <typename F> void guard(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        showError(e);
    } catch (...) {
        showUnknownError();
    }
}

namespace detail {
template <typename F, typename R, typename C, typename... A> auto guardedCall(F f, R (C::*)(A...) const)
{
    return [f = std::move(f)](A... a) { guard([&] { f(std::forward<A>(a)...); }); };
}
template <typename F, typename R, typename C, typename... A> auto guardedCall(F f, R (C::*)(A...))
{
    return [f = std::move(f)](A... a) mutable { guard([&] { f(std::forward<A>(a)...); }); };
}
} // namespace detail

// A slot for connect() that runs the member function inside guard(); it takes exactly the
// function's parameters, so Qt drops the signal's extra arguments as usual.
template <typename O, typename R, typename C, typename... A> auto guarded(O* object, R (C::*fn)(A...))
{
    return [object, fn](A... a) { guard([&] { (object->*fn)(std::forward<A>(a)...); }); };
}

// The same for a lambda (not a generic one: its parameters decide which arguments it takes).
template <typename F> auto guarded(F f)
{
    return detail::guardedCall(std::move(f), &F::operator());
}

} // namespace kalm::ui
