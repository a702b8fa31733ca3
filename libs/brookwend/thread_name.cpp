#include "brookwend/thread_name.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <type_traits>

namespace brookwend {

namespace {

// Namespace-scope initialisation runs on the main thread before main().
const std::thread::id kMainThread = std::this_thread::get_id();

// The system's limit on a thread name, without its terminating zero.
constexpr std::size_t kSystemNameBytes = 15;

// Longer names are cut to this many bytes.
constexpr std::size_t kOwnNameBytes = 64;

// Trivially destructible, so it is there until the thread's very end: with
// mingw's emulated thread-locals a thread-local's destructor runs after its
// storage is freed.
struct OwnName {
  std::size_t size = 0;
  char text[kOwnNameBytes]{};
};
static_assert(std::is_trivially_destructible_v<OwnName>);
thread_local OwnName own_name;

}  // namespace

void set_thread_name(std::string name) {
  std::string system_name = name.substr(0, kSystemNameBytes);
  pthread_setname_np(pthread_self(), system_name.c_str());
  own_name.size = std::min(name.size(), kOwnNameBytes);
  std::memcpy(own_name.text, name.data(), own_name.size);
}

std::string_view current_thread_name() {
  if (own_name.size != 0) return std::string_view(own_name.text, own_name.size);
  if (std::this_thread::get_id() == kMainThread) return "main";
  return {};
}

}  // namespace brookwend
