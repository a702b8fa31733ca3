#include "brookwend/thread_name.hpp"

#include <pthread.h>

#include <thread>

namespace brookwend {

namespace {

// Namespace-scope initialisation runs on the main thread before main().
const std::thread::id kMainThread = std::this_thread::get_id();

// The system's limit on a thread name, without its terminating zero.
constexpr std::size_t kSystemNameBytes = 15;

std::string& own_name() {
  thread_local std::string name;
  return name;
}

}  // namespace

void set_thread_name(std::string name) {
  std::string system_name = name.substr(0, kSystemNameBytes);
  pthread_setname_np(pthread_self(), system_name.c_str());
  own_name() = std::move(name);
}

std::string_view current_thread_name() {
  const std::string& name = own_name();
  if (!name.empty()) return name;
  if (std::this_thread::get_id() == kMainThread) return "main";
  return {};
}

}  // namespace brookwend
