#pragma once

#include <memory>
#include <utility>

namespace runtime::detail {

// One unit of work for the blocking pool.
class Job {
 public:
  virtual ~Job() = default;
  virtual void run() = 0;
};

template <class F>
std::unique_ptr<Job> make_job(F f) {
  struct Impl final : Job {
    explicit Impl(F fn) : fn_(std::move(fn)) {}
    void run() override { fn_(); }
    F fn_;
  };
  return std::make_unique<Impl>(std::move(f));
}

}  // namespace runtime::detail
