/*
 * Holds the process-wide failure sink and passes lines to it, or to standard error when none is
 * set.
 */
#include "runtime/failure_sink.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

namespace runtime {
namespace {

struct SinkSlot {
  std::mutex mutex;
  std::shared_ptr<const FailureSink> sink;
};

SinkSlot& slot() {
  static SinkSlot instance;
  return instance;
}

}  // namespace

void set_failure_sink(FailureSink sink) {
  auto next = sink ? std::make_shared<const FailureSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(slot().mutex);
  slot().sink = std::move(next);
}

void report_failure(std::string_view line) {
  std::shared_ptr<const FailureSink> sink;
  {
    std::lock_guard lock(slot().mutex);
    // The copy keeps the sink alive if it is replaced meanwhile, and lets it run without the lock.
    sink = slot().sink;
  }
  if (sink) {
    (*sink)(line);
    return;
  }
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace runtime
