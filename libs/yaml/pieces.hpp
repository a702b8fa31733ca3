#pragma once

#include <cstddef>
#include <functional>

namespace yaml::detail {

// How many threads for_each_piece runs `count` pieces on.
unsigned piece_workers(std::size_t count);

// Runs work(0, w) … work(count - 1, w) on up to eight threads, the caller's
// among them, and returns when all are done; w (below piece_workers(count))
// names the thread, so a worker may keep state of its own across pieces.
void for_each_piece(std::size_t count, const std::function<void(std::size_t, unsigned)>& work);

}  // namespace yaml::detail
