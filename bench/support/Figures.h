#pragma once
// The figures every benchmark reports around its own: the machine's load and CPUs, medians,
// CPU seconds, and the row it prints for bench/RESULTS.md (QtCore).

#include <cstdarg>
#include <vector>

struct rusage;

namespace tarvio::bench {

// The load average of the last minute (0 when unknown).
double loadAverage();
// The CPUs online.
long onlineCpus();
// The median (0 for none).
double median(std::vector<double> values);
// CPU seconds (user and system) of this process (RUSAGE_SELF) or of its ended children.
double cpuSeconds(int who);
// The CPU seconds (user and system) a getrusage or wait4 gave.
double cpuSeconds(const rusage &usage);

// Prints the benchmark's row for bench/RESULTS.md, which bench/run-benchmarks picks up:
// "results-row: | DATE | CPUS | LOAD | " followed by cells, a printf format of the
// benchmark's own columns, each closed by " |".
void printResultsRow(long cpus, double load, const char *cells, ...) __attribute__((format(printf, 3, 4)));
void printResultsRowV(long cpus, double load, const char *cells, va_list args) __attribute__((format(printf, 3, 0)));

} // namespace tarvio::bench
