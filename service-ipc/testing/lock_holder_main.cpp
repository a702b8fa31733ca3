// Holds the core-execution lock until killed: the other process of the lock
// tests. Prints "held" once it holds it, or the refusal.
#include <chrono>
#include <cstdio>
#include <thread>

#include "service-ipc/core_execution.hpp"

int main() {
  auto guard = tarnwell_service_ipc::execution::acquire_core_execution();
  if (!guard.ok()) {
    std::printf("%s\n", guard.error().chain().c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
