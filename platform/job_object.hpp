#pragma once

#include <memory>

#include "error/result.hpp"
#include "platform/child_process.hpp"

namespace platform {

// A kill-on-close job: every process assigned to it, and every process those
// started in their group, ends when the job is terminated or destroyed. Here
// the job holds each member's process group and keeps the member's id
// reserved, so the group it ends is always the one it was given.
class JobObject {
 public:
  static Result<JobObject> create();

  JobObject(JobObject&&) noexcept;
  JobObject& operator=(JobObject&&) noexcept;
  ~JobObject();  // ends every process still in the job

  Status assign(const ChildProcess& process);
  // Ends every process in the job now.
  Status terminate();

 private:
  struct Members;
  explicit JobObject(std::unique_ptr<Members> members);
  std::unique_ptr<Members> members_;
};

}  // namespace platform
