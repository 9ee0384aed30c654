// The power loop at the worst count, as dispatched and at each processor
// level this processor runs, against a plain one-accumulator loop:
// multiplications per nanosecond for each.
#include "power_loop.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint32_t worst_count = 2147483647U;

// Times `power` at the benchmark's count; Gmul is billions of
// multiplications a second: multiplications per nanosecond.
template <typename power_function> void time_power(benchmark::State& state, power_function power)
{
    const auto factors = static_cast<std::uint32_t>(state.range(0));
    std::uint32_t base = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(power(base, factors));
    }
    const double multiplications = static_cast<double>(factors) - 1.0;
    state.counters["Gmul"] = benchmark::Counter(
        multiplications * static_cast<double>(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
}

template <std::uint32_t (*power)(std::uint32_t, std::uint32_t)> void run_power(benchmark::State& state)
{
    time_power(state, power);
}

void run_level(benchmark::State& state, power_level level)
{
    time_power(state, [level](std::uint32_t base, std::uint32_t factors) {
        return power_at_level(level, base, factors);
    });
}

// One benchmark per level this processor runs, named after the level.
const bool levels_registered = [] {
    for (const power_level level : {power_level::baseline, power_level::sse41, power_level::avx2}) {
        if (power_level_runs_here(level)) {
            benchmark::RegisterBenchmark((std::string("lanes_") + power_level_name(level)).c_str(), run_level,
                                         level)
                ->Arg(worst_count)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace

BENCHMARK(run_power<power_by_multiplication>)
    ->Name("lanes")
    ->Arg(1 << 20)
    ->Arg(worst_count)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run_power<power_one_lane>)
    ->Name("one_lane")
    ->Arg(1 << 20)
    ->Arg(worst_count)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
