#pragma once

#include <chrono>
#include <functional>
#include <vector>

// Memory as a user's monitor shows it: sampled every half second over a
// span, rather than read once at a moment that may follow a heap trim.
//   std::vector<bench_memory::Sampled> s = bench_memory::sample_over({client, core}, 60s, 10s);
//   // s[0].single: the client's reading at 10 s; s[0].median, s[0].peak: over the minute
namespace bench_memory {

struct Sampled {
  double single = 0;
  double median = 0;
  double peak = 0;
};

// Calls each of `reads` every 0.5 s for `span`, one summary per read;
// `single_at` names the sample also given alone, for comparison with a
// one-moment reading.
std::vector<Sampled> sample_over(const std::vector<std::function<double()>>& reads, std::chrono::milliseconds span,
                                 std::chrono::milliseconds single_at);

// The middle value (the upper one of an even count): the statistic the
// memory benchmarks add to their repetitions.
double median(const std::vector<double>& values);

}  // namespace bench_memory
