#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// How a benchmark's full form judges a speed goal. The program's median (or the ratio of its
// median to the floor's) may stand over the goal only by the floor's own spread, its median over
// its best run: what this machine's noise did to the same work done plainly. Never by the
// program's own spread, which would let a program that varies widen its own goal. A floor that
// varies much gets more runs. A short form runs on a busy test machine and only reports.
namespace kalm::bench {

template <typename C> double mediana(C v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2;
}

template <typename C> double najlepszy(const C& v)
{
    return v.empty() ? 0 : double(*std::min_element(v.begin(), v.end()));
}

// The floor's spread: its median over its best run (1 for no spread at all).
template <typename C> double rozrzut(const C& podloga)
{
    const double b = najlepszy(podloga);
    return b > 0 ? mediana(podloga) / b : 1;
}

// A spread above this is large: the run goes on, up to twice its runs.
constexpr double duzyRozrzut = 1.10;

// Whether a full form runs once more: its floor's spread is large and it has run fewer than
// twice `biegow` times.
template <typename C> bool jeszczeRaz(const C& podloga, int biegow, bool krotki)
{
    return !krotki && int(podloga.size()) >= biegow && int(podloga.size()) < 2 * biegow &&
           rozrzut(podloga) > duzyRozrzut;
}

// Prints the verdict on one goal (`wartosc` against `cel`, both in `jednostka`) and returns
// whether it holds: within the goal times the floor's spread `rozrzutPodlogi` (0: there is no
// floor, and the goal itself is the limit). A short form's miss is printed and holds.
inline bool cel(const char* co, double wartosc, double cel, double rozrzutPodlogi, const char* jednostka,
                bool krotki)
{
    const double granica = cel * std::max(1.0, rozrzutPodlogi);
    const bool spelniony = wartosc <= granica;
    std::printf("goal, %s: %.4g%s, goal %.4g%s", co, wartosc, jednostka, cel, jednostka);
    if (rozrzutPodlogi > 0)
        std::printf(" (the floor's spread %.2fx: failing above %.4g%s)", rozrzutPodlogi, granica, jednostka);
    std::printf(": %s\n", wartosc <= cel ? "met"
                          : spelniony    ? "over the goal within the floor's spread"
                          : krotki       ? "MISSED (the short form only reports it)"
                                         : "MISSED");
    return spelniony || krotki;
}

} // namespace kalm::bench
