/*
 * Spreads numbered pieces over threads that draw the next index from one shared atomic counter, so
 * a slow piece holds up only its own thread.
 */
#include "yaml/pieces.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace yaml::detail {

unsigned piece_workers(std::size_t count) {
  constexpr unsigned kMaxThreads = 8;
  return std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()), kMaxThreads,
                             static_cast<unsigned>(std::max<std::size_t>(count, 1))});
}

void for_each_piece(std::size_t count, const std::function<void(std::size_t, unsigned)>& work) {
  std::atomic<std::size_t> next{0};
  auto run = [&](unsigned worker) {
    for (std::size_t i = next++; i < count; i = next++) work(i, worker);
  };
  const unsigned threads = piece_workers(count);
  // Declared after next and run, so its destructor joins the helpers while both still exist.
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run, t);
  run(0);
}

}  // namespace yaml::detail
