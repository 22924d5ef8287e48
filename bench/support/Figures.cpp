/*
 * Small measuring helpers for the benchmarks, and the printf that writes their results row.
 */
#include "support/Figures.h"

#include <QDate>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

namespace tarvio::bench {

double loadAverage()
{
    double load[1] = {0};
    // getloadavg returns how many samples it filled; anything but 1 yields 0.
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

long onlineCpus()
{
    return sysconf(_SC_NPROCESSORS_ONLN);
}

double median(std::vector<double> values)
{
    // values is a copy, so sorting leaves the caller's order alone. Example: {3, 1, 2} gives 2,
    // and {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return cpuSeconds(usage);
}

double cpuSeconds(const rusage &usage)
{
    // Microseconds are summed before the division, so user 1 s 600000 µs plus system 0 s 500000 µs
    // gives 2.1.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void printResultsRow(long cpus, double load, const char *cells, ...)
{
    va_list args;
    va_start(args, cells);
    printResultsRowV(cpus, load, cells, args);
    va_end(args);
}

void printResultsRowV(long cpus, double load, const char *cells, va_list args)
{
    // The load is printed with one decimal; the formatted cells follow, and the newline ends the
    // row.
    std::printf("results-row: | %s | %ld | %.1f | ", QDate::currentDate().toString(Qt::ISODate).toUtf8().constData(),
                cpus, load);
    std::vprintf(cells, args);
    std::printf("\n");
}

} // namespace tarvio::bench
