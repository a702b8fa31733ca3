#include "yaml/pieces.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace yaml::detail {

void for_each_piece(std::size_t count, const std::function<void(std::size_t)>& work) {
  constexpr unsigned kMaxThreads = 8;
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  unsigned threads = std::min<unsigned>(
      {std::max(1u, std::thread::hardware_concurrency()), kMaxThreads, static_cast<unsigned>(count)});
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(run);
  run();
}

}  // namespace yaml::detail
