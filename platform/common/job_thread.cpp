#include "platform/common/job_thread.hpp"

namespace platform {

JobThread::JobThread() : thread_([this] { loop(); }) {}

JobThread::~JobThread() {
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool JobThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(lock_);
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void JobThread::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(lock_);
      wake_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace platform
