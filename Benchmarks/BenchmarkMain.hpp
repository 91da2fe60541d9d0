// The benchmarks' main: the application's thread policy first, so that they measure what the
// application does.
#pragma once
#include <benchmark/benchmark.h>

#include "Base/Threads.hpp"

#define LORVANE_BENCHMARK_MAIN()                      \
    int main(int argc, char** argv) {                 \
        lorvane::applyThreadPolicy(argv);             \
        benchmark::Initialize(&argc, argv);           \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();          \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
