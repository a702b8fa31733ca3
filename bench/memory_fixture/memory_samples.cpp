/*
 * Polls a set of readers on a fixed half-second schedule and reduces each one's series to a single
 * reading, a median and a peak.
 */
#include "bench/memory_fixture/memory_samples.hpp"

#include <algorithm>
#include <thread>

namespace bench_memory {

std::vector<Sampled> sample_over(const std::vector<std::function<double()>>& reads, std::chrono::milliseconds span,
                                 std::chrono::milliseconds single_at) {
  constexpr std::chrono::milliseconds kEvery{500};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::vector<double>> samples(reads.size());
  std::vector<Sampled> sampled(reads.size());
  // Both ends are sampled, so 60 s gives 121 rounds; a negative span would leave nothing to index
  // below. Sleeping until absolute times keeps slow reads from adding up as drift.
  for (auto next = start; next - start <= span; next += kEvery) {
    std::this_thread::sleep_until(next);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const double value = reads[i]();
      // Overwritten until `single_at` passes, so the last sample due by then stays.
      if (next - start <= single_at) sampled[i].single = value;
      samples[i].push_back(value);
    }
  }
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::sort(samples[i].begin(), samples[i].end());
    sampled[i].median = samples[i][samples[i].size() / 2];
    sampled[i].peak = samples[i].back();
  }
  return sampled;
}

// `values` must not be empty; sorting a copy leaves the caller's order alone.
double median(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

}  // namespace bench_memory
