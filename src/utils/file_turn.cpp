/*
 * Hands out one shared runtime mutex per file path, created on first use. The path is looked up
 * when file_turn is called; only the wait for the lock runs in the coroutine.
 */
#include "utils/file_turn.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace help {
namespace {

std::shared_ptr<runtime::Mutex> turn_of(const std::filesystem::path& path) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<runtime::Mutex>> turns;
  std::lock_guard guard(lock);
  std::shared_ptr<runtime::Mutex>& turn = turns[path.lexically_normal().string()];
  if (!turn) turn = std::make_shared<runtime::Mutex>();
  return turn;
}

// The by-value pointer keeps the mutex alive in this frame.
runtime::Task<runtime::MutexGuard> wait_turn(std::shared_ptr<runtime::Mutex> turn) { co_return co_await turn->lock(); }

}  // namespace

runtime::Task<runtime::MutexGuard> file_turn(std::filesystem::path path) { return wait_turn(turn_of(path)); }

}  // namespace help
