/*
 * Records rule breaks without stopping the call that made them: a break becomes one line, goes to
 * stderr, and is then added under a lock to a process-wide text that can be read back as a whole.
 */
#include "webview2_runtime/rules.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

namespace webview2_standin::rules {
namespace {

struct Ledger {
  std::mutex lock;
  std::string lines;
};

Ledger& ledger() {
  static Ledger state;
  return state;
}

}  // namespace

void broken(std::string_view rule, std::string_view detail) {
  std::string line = fmt::format("webview2 stand-in: rule broken: {}: {}", rule, detail);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  Ledger& state = ledger();
  // Held through the file append too, so lines from several threads of this process do not mix
  // there.
  std::lock_guard guard(state.lock);
  state.lines += line + "\n";
  if (const char* file = std::getenv("QUENOR_TEST_WEBVIEW2_RULES"); file && *file) {
    std::ofstream(file, std::ios::app) << line << "\n";
  }
}

void on_thread(DWORD creator, std::string_view method) {
  DWORD here = ::GetCurrentThreadId();
  if (here == creator) return;
  broken(kThreadRule, fmt::format("{} called on thread {}, the environment's is {}", method, here, creator));
}

std::string all_broken() {
  Ledger& state = ledger();
  std::lock_guard guard(state.lock);
  return state.lines;
}

}  // namespace webview2_standin::rules
