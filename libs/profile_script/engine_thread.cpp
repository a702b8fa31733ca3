/*
 * Passes one job at a time from a waiting caller to a worker thread. The mutex guards the job
 * pointer and the result flags, and one condition variable signals both directions.
 */
#include "profile_script/engine_thread.hpp"

#include <utility>

#include "profile_script/engine.hpp"

namespace profile_script::engine {

EngineThread::EngineThread() : thread_([this] { serve(); }) {}

bool EngineThread::run(const Work& work) {
  std::unique_lock lock(mutex_);
  if (ending_) return false;
  // A pointer is enough: the caller waits below until the job is finished, so the work outlives
  // its use.
  job_ = &work;
  finished_ = false;
  wake_.notify_all();
  wake_.wait(lock, [this] { return finished_; });
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return ran_;
}

void EngineThread::end() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EngineThread::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return ending_ || job_ != nullptr; });
    // A job posted before the end is still run.
    if (job_ == nullptr) return;
    const Work* work = job_;
    // The job runs unlocked, so end() can set ending_ meanwhile; the loop sees it once the job is
    // done.
    lock.unlock();
    JSContext* cx = thread_context();
    std::exception_ptr thrown;
    if (cx != nullptr) {
      try {
        (*work)(cx);
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    lock.lock();
    job_ = nullptr;
    ran_ = cx != nullptr;
    thrown_ = std::move(thrown);
    finished_ = true;
    wake_.notify_all();
  }
}

}  // namespace profile_script::engine
