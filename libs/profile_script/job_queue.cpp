/*
 * Holds the engine's promise jobs in one vector with next_ as the read position: enqueuePromiseJob
 * appends at the end and take_next hands out from the front. attach has to come first, since it
 * roots the vector the other calls use.
 */
#include "profile_script/job_queue.hpp"

#include <utility>

#include <js/CallAndConstruct.h>

namespace profile_script::engine {

// Hands the queued jobs to the debugger's interruption and back.
class JobQueue::Saved final : public JS::JobQueue::SavedJobQueue {
 public:
  Saved(JSContext* cx, JobQueue& owner) : owner_(owner), jobs_(cx), next_(owner.next_) {
    // jobs_ starts empty, so the swap leaves the owner an empty queue. The destructor swaps back,
    // and jobs still queued in between go with this object.
    std::swap(jobs_.get(), owner.jobs_.get());
    owner.next_ = 0;
  }
  Saved(const Saved&) = delete;
  Saved& operator=(const Saved&) = delete;
  ~Saved() override {
    std::swap(jobs_.get(), owner_.jobs_.get());
    owner_.next_ = next_;
  }

 private:
  JobQueue& owner_;
  JS::PersistentRooted<Jobs> jobs_;
  std::size_t next_;
};

void JobQueue::attach(JSContext* cx) {
  jobs_.init(cx);
  JS::SetJobQueue(cx, this);
}

JSObject* JobQueue::take_next() {
  Jobs& jobs = jobs_.get();
  if (next_ >= jobs.length()) {
    clear();
    return nullptr;
  }
  JSObject* job = jobs[next_];
  // The emptied slot no longer keeps the job alive for the collector, so the caller must root what
  // it gets.
  jobs[next_++] = nullptr;
  // A chain of jobs that each queue the next one keeps the vector short.
  if (next_ >= 1024 && next_ * 2 >= jobs.length()) {
    // With 1500 of 2400 jobs taken, 3000 >= 2400 holds and the 900 left move to the front, never
    // more than were taken.
    jobs.erase(jobs.begin(), jobs.begin() + next_);
    next_ = 0;
  }
  return job;
}

void JobQueue::clear() {
  if (jobs_.initialized()) jobs_.get().clear();
  next_ = 0;
}

JSObject* JobQueue::getIncumbentGlobal(JSContext* cx) { return JS::CurrentGlobalOrNull(cx); }

bool JobQueue::enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                                 JS::HandleObject) {
  if (jobs_.get().append(job)) return true;
  JS_ReportOutOfMemory(cx);
  return false;
}

void JobQueue::runJobs(JSContext* cx) {
  JS::RootedObject job(cx);
  while ((job = take_next()) != nullptr) {
    // False without a pending exception means the script was stopped, so the rest stays queued; a
    // plain throw is dropped and the next job runs.
    if (!run_job(cx, job) && !JS_IsExceptionPending(cx)) return;
    JS_ClearPendingException(cx);
  }
}

bool JobQueue::empty() const { return next_ >= jobs_.get().length(); }

js::UniquePtr<JS::JobQueue::SavedJobQueue> JobQueue::saveJobQueue(JSContext* cx) {
  auto saved = js::MakeUnique<Saved>(cx, *this);
  if (!saved) JS_ReportOutOfMemory(cx);
  return saved;
}

bool run_job(JSContext* cx, JS::HandleObject job) {
  JSAutoRealm realm(cx, job);
  JS::RootedValue ignored(cx);
  return JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &ignored);
}

}  // namespace profile_script::engine
