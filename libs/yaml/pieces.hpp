#pragma once

#include <cstddef>
#include <functional>

namespace yaml::detail {

// Runs work(0) … work(count - 1) on up to eight threads, the caller's among
// them, and returns when all are done.
void for_each_piece(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace yaml::detail
