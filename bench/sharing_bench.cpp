// Recoding and pattern sharing alone, on random lists of 24-bit taps (and 16-bit at a
// million): the step whose memory and time grew fastest with long lists. One iteration
// each, so that a Callgrind run counts one step, e.g.
//   valgrind --tool=callgrind --collect-atstart=no
//       --toggle-collect='corvane::RecodeAndShareTerms*' build/corvane_bench
//       --benchmark_filter='RecodeAndShare/100000/24'

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "random_filter.h"
#include "synth/build_network.h"

namespace {

void BM_RecodeAndShare(benchmark::State& state) {
    const auto taps = static_cast<int>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    const corvane::DesignParameters p = corvane::bench::RandomFilter(
        taps, bits, static_cast<uint64_t>(taps) * 31 + static_cast<uint64_t>(bits));
    const corvane::RunValues v = corvane::SetUpRun(p);
    size_t shared = 0;
    for (auto _ : state) {
        const std::vector<corvane::Term> terms = corvane::RecodeAndShareTerms(p, v, {});
        shared = terms.size() - static_cast<size_t>(taps);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["shared_terms"] = static_cast<double>(shared);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

BENCHMARK(BM_RecodeAndShare)
    ->ArgsProduct({{10000, 100000, 1000000}, {24}})
    ->Args({1000000, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
