#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace kalm::urzadzenia {

// Where the device modules send what goes wrong (a port lost, a reader that will not open, a
// callback that threw): the program installs a sink that shows the text to the operator. Core
// and the devices stay free of windows; without a sink the text goes to the log.
using UjscieBledow = std::function<void(const QString& tekst)>;

// Installs `ujscie` and returns the previous one.
UjscieBledow UstawUjscieBledow(UjscieBledow ujscie);

// Hands `tekst` to the installed sink; never throws.
void ZglosBlad(const QString& tekst) noexcept;

// Where a lease's refusal goes (a code or card the window will not take): the program installs
// one that plays the failure sound and shows the text; without one the text goes to the log.
using UjscieOdmow = std::function<void(const QString& tekst)>;
UjscieOdmow UstawUjscieOdmow(UjscieOdmow ujscie);
void ZglosOdmowe(const QString& tekst) noexcept;

// Both sinks installed for as long as this lives, the previous ones given back after it: the
// program's display of errors and refusals, or a test's.
class Ujscia
{
public:
    Ujscia(UjscieBledow bledy, UjscieOdmow odmowy);
    ~Ujscia();
    Ujscia(const Ujscia&) = delete;
    Ujscia& operator=(const Ujscia&) = delete;

private:
    UjscieBledow poprzednieBledy;
    UjscieOdmow poprzednieOdmowy;
};

// The text of a thrown error, or "Nieznany błąd." for something that is not a std::exception.
void ZglosWyjatek(const std::exception& e) noexcept;
void ZglosNieznanyWyjatek() noexcept;

// Runs `f` and reports whatever it throws through the sink, so that no exception unwinds
// through Qt's frames. Every timer tick and callback of a device module runs inside it.
template <typename F> void chron(F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ZglosWyjatek(e);
    } catch (...) {
        ZglosNieznanyWyjatek();
    }
}

namespace detail {
template <typename F, typename R, typename C, typename... A>
auto chronioneWywolanie(F f, R (C::*)(A...) const)
{
    return [f = std::move(f)](A... a) { chron([&] { f(std::forward<A>(a)...); }); };
}
template <typename F, typename R, typename C, typename... A> auto chronioneWywolanie(F f, R (C::*)(A...))
{
    return [f = std::move(f)](A... a) mutable { chron([&] { f(std::forward<A>(a)...); }); };
}
} // namespace detail

// A slot for connect() that runs the member function inside chron(); it takes exactly the
// function's parameters, so Qt drops the signal's extra arguments as usual.
template <typename O, typename R, typename C, typename... A> auto chronione(O* obiekt, R (C::*fn)(A...))
{
    return [obiekt, fn](A... a) { chron([&] { (obiekt->*fn)(std::forward<A>(a)...); }); };
}

// The same for a lambda (not a generic one: its parameters decide which arguments it takes).
template <typename F> auto chronione(F f)
{
    return detail::chronioneWywolanie(std::move(f), &F::operator());
}

} // namespace kalm::urzadzenia
