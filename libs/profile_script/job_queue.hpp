#pragma once

#include <cstddef>

#include <js/GCVector.h>
#include <js/Promise.h>
#include <jsapi.h>

namespace profile_script::engine {

// The promise jobs a run queues (then-callbacks, the steps of an async
// function), kept in order until the run drains them. One per context.
class JobQueue final : public JS::JobQueue {
 public:
  JobQueue() = default;
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Starts holding jobs for the context; release() stops before it is gone.
  void attach(JSContext* cx);
  void release() { jobs_.reset(); }

  // The job to run next, taken out of the queue; null when none is left.
  JSObject* take_next();
  // Drops every job still queued, so nothing of a run reaches the next one.
  void clear();

  JSObject* getIncumbentGlobal(JSContext* cx) override;
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise, JS::HandleObject job,
                         JS::HandleObject allocation_site, JS::HandleObject incumbent_global) override;
  void runJobs(JSContext* cx) override;
  bool empty() const override;

 private:
  using Jobs = JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>;
  class Saved;

  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override;

  JS::PersistentRooted<Jobs> jobs_;
  std::size_t next_ = 0;
};

// Calls one job taken from the queue in the job's own realm.
bool run_job(JSContext* cx, JS::HandleObject job);

}  // namespace profile_script::engine
