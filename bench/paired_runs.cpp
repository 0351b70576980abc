/*
 * Statistics and processor helpers for the paired runs. SpreadOf sorts its own copy of the values
 * and reads the median, quartiles and extremes by interpolated rank. Describe turns those into one
 * line of text. ResidentKiB reads VmRSS from /proc, and AllowedCpus and PinTo read and set the
 * calling thread's processor affinity.
 */
#include "paired_runs.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace PairedRuns {

namespace {

// Linear interpolation between the closest ranks of sorted values.
double Quantile(const std::vector<double>& sorted, double q)
{
    // The caller must pass a non-empty sorted vector; SpreadOf checks that. With 4 values and q =
    // 0.5, position 1.5 gives halfway between sorted[1] and sorted[2]. With q = 1, above is
    // clamped to the last index.
    const double position = q * double(sorted.size() - 1);
    const auto below = std::size_t(position);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - double(below));
}

} // namespace

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75), values.front(), values.back()};
}

std::string Describe(const Spread& spread)
{
    char text[128];
    std::snprintf(text, sizeof text, "%.2f (IQR %.2f–%.2f, range %.2f–%.2f)", spread.Median, spread.LowerQuartile,
                  spread.UpperQuartile, spread.Min, spread.Max);
    return text;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        // Skips the rest of a line that is not VmRSS. A missing file or missing key gives 0.
        status.ignore(4096, '\n');
    }
    return 0;
}

std::vector<int> AllowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    // Scans processor numbers upward, so the list comes out lowest first. A failed query gives an
    // empty list.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

bool PinTo(const std::vector<int>& cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace PairedRuns
