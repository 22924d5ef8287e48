#pragma once
// The frame of a Google Benchmark main(): the benchmark's own arguments taken out first,
// then Google Benchmark's; and the results row with the machine as Google Benchmark saw it.

#include "support/Figures.h"
#include "support/OwnArguments.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QString>

#include <cstdarg>

namespace tarvio::bench {

// Takes the benchmark's own arguments out of argv, then lets Google Benchmark take its
// flags. 0 when the benchmarks can run, else the exit code (2); what is wrong is printed.
inline int startBenchmarks(int &argc, char **argv, const OwnArguments &own)
{
    if (!own.take(argc, argv))
        return 2;
    benchmark::Initialize(&argc, argv);
    return benchmark::ReportUnrecognizedArguments(argc, argv) ? 2 : 0;
}

// Runs the passes of a benchmark that takes its time by hand (UseManualTime), each timed
// around pass(QString *error). A pass that gives false ends the benchmark, skipped with
// its error; then false, and *error (if given) tells it.
template <class Pass>
bool timePasses(benchmark::State &state, Pass &&pass, QString *error = nullptr)
{
    for (auto _ : state) {
        QString why;
        QElapsedTimer timer;
        timer.start();
        if (!pass(&why)) {
            state.SkipWithError(why.toUtf8().constData());
            if (error)
                *error = why;
            return false;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    return true;
}

// printResultsRow with the CPUs and the load average Google Benchmark noted for the run.
__attribute__((format(printf, 1, 2))) inline void printRunResultsRow(const char *cells, ...)
{
    const benchmark::CPUInfo &cpu = benchmark::CPUInfo::Get();
    va_list args;
    va_start(args, cells);
    printResultsRowV(cpu.num_cpus, cpu.load_avg.empty() ? 0.0 : cpu.load_avg.front(), cells, args);
    va_end(args);
}

} // namespace tarvio::bench
