// How many times each benchmark runs. Unset, every benchmark runs as its registration says; with
// KORVEL_BENCH_ONCE set (the benchmarks' tests, bench/CMakeLists.txt), each one runs a single
// iteration, so that a run at the tests' small sizes shows that it works and prints its counters
// within seconds. Google Benchmark's flags cannot do this: an iteration count or minimum time
// given in the registration wins over --benchmark_min_time.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace korvel::bench {

// Whether KORVEL_BENCH_ONCE is set (to anything but "" or "0").
inline bool once() {
  static const bool set = [] {
    const char* v = std::getenv("KORVEL_BENCH_ONCE");
    return v && *v && std::string_view(v) != "0";
  }();
  return set;
}

// `n` iterations; one with KORVEL_BENCH_ONCE.
inline benchmark::IterationCount iterations(benchmark::IterationCount n) {
  return once() ? 1 : n;
}

// At least `seconds` of iterations; with KORVEL_BENCH_ONCE a minimum below any iteration's time,
// so the first iteration is the only one.
inline double min_time(double seconds) {
  return once() ? 1e-9 : seconds;
}

// Removes a benchmark's scratch folder at its end. A failure is reported on standard error and
// changes nothing else: the benchmark's result stands and the process goes on.
inline void remove_scratch(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot remove the scratch folder %s: %s\n", dir.c_str(),
                 ec.message().c_str());
  }
}

}  // namespace korvel::bench
