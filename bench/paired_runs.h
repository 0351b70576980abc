#pragma once

// Comparisons that hold on a busy machine: many short runs of ours and of a
// reference, alternating in pairs, each pair giving one ratio; the median of
// the ratios with their spread is the figure.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace PairedRuns {

// Ratios of `pairs` alternating pairs: run(true) measures ours, run(false)
// the reference; the order inside a pair swaps from one pair to the next, so
// that neither side always runs on the warmer machine.
template <typename Figures, typename Run>
std::vector<std::pair<Figures, Figures>> Alternate(int pairs, Run run)
{
    std::vector<std::pair<Figures, Figures>> results;
    for (int pair = 0; pair < pairs; ++pair) {
        const bool oursFirst = pair % 2 == 0;
        const Figures first = run(oursFirst);
        const Figures second = run(!oursFirst);
        results.emplace_back(oursFirst ? first : second, oursFirst ? second : first);
    }
    return results;
}

struct Spread {
    double Median = 0, LowerQuartile = 0, UpperQuartile = 0, Min = 0, Max = 0;
};

// Median, quartiles and range of the values (all 0 for none).
Spread SpreadOf(std::vector<double> values);

// "1.18 (IQR 1.12–1.22, range 1.05–1.32)".
std::string Describe(const Spread& spread);

// Median of one figure, pick(figures), over the runs of one side.
template <typename Figures, typename Pick>
double MedianOf(const std::vector<std::pair<Figures, Figures>>& pairs, bool ours, Pick pick)
{
    std::vector<double> values;
    for (const auto& [our, reference] : pairs)
        values.push_back(pick(ours ? our : reference));
    return SpreadOf(values).Median;
}

// The ratios ours/reference of one figure, described.
template <typename Figures, typename Pick>
std::string RatioOf(const std::vector<std::pair<Figures, Figures>>& pairs, Pick pick)
{
    std::vector<double> ratios;
    for (const auto& [our, reference] : pairs)
        ratios.push_back(pick(our) / pick(reference));
    return Describe(SpreadOf(ratios));
}

// Resident set size of a process in KiB (VmRSS), 0 when unknown.
long ResidentKiB(pid_t pid);

// The processors this process may run on, lowest first.
std::vector<int> AllowedCpus();

// Keeps the calling thread, and the threads it starts from now on, on the
// given processors. False when refused.
bool PinTo(const std::vector<int>& cpus);

} // namespace PairedRuns
