#include "platform/job_object.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/process_state.hpp"
#include "platform/windows/win_error.hpp"

namespace platform {

// A kill-on-close job: closing its handle ends every process in it, and the
// system closes it when the client ends. What a member starts joins the job
// with it.
struct JobObject::Members {
  windows_impl::Handle job;
};

JobObject::JobObject(std::unique_ptr<Members> members) : members_(std::move(members)) {}
JobObject::JobObject(JobObject&&) noexcept = default;

JobObject& JobObject::operator=(JobObject&& other) noexcept {
  if (this != &other) {
    if (members_) (void)terminate();
    members_ = std::move(other.members_);
  }
  return *this;
}

JobObject::~JobObject() {
  if (members_) (void)terminate();
}

Result<JobObject> JobObject::create() {
  windows_impl::Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return windows_impl::last_error("failed to create a job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    return windows_impl::last_error("failed to make the job kill on close");
  }
  auto members = std::make_unique<Members>();
  members->job = std::move(job);
  return JobObject(std::move(members));
}

Status JobObject::assign(const ChildProcess& process) {
  if (!::AssignProcessToJobObject(members_->job.get(), process.state_->process.get())) {
    return windows_impl::last_error(fmt::format("failed to assign process {} to the job", process.state_->pid));
  }
  return {};
}

Status JobObject::terminate() {
  if (!::TerminateJobObject(members_->job.get(), 1)) {
    return windows_impl::last_error("failed to end the job's processes");
  }
  return {};
}

}  // namespace platform
