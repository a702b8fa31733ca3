#pragma once

#include <atomic>
#include <stdexcept>
#include <utility>

#include "runtime/runtime.hpp"

namespace runtime::testing {

// A runtime for one test; a failure to build it ends the test binary.
inline Runtime make_runtime(unsigned processors = 4) {
  auto built = Runtime::build({.logical_processors = processors});
  if (!built) throw std::runtime_error(built.error().chain());
  return std::move(built).value();
}

// Sets a flag when destroyed: shows that a cancelled task unwound.
struct UnwindFlag {
  std::atomic<bool>* flag;
  ~UnwindFlag() { flag->store(true); }
};

}  // namespace runtime::testing
