#include "platform/job_object.hpp"

#include <signal.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/linux/os_error.hpp"
#include "platform/linux/process_state.hpp"

namespace platform {

// Each member leads its own process group (spawn_process puts it there).
// Holding its state keeps it unreaped, so its pid, and with it the group id,
// stays reserved for as long as the job may signal the group.
struct JobObject::Members {
  std::mutex mutex;
  std::vector<std::shared_ptr<detail::ProcessState>> processes;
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

Result<JobObject> JobObject::create() { return JobObject(std::make_unique<Members>()); }

Status JobObject::assign(const ChildProcess& process) {
  std::lock_guard lock(members_->mutex);
  members_->processes.push_back(process.state_);
  return {};
}

Status JobObject::terminate() {
  std::vector<std::shared_ptr<detail::ProcessState>> processes;
  {
    std::lock_guard lock(members_->mutex);
    processes.swap(members_->processes);
  }
  Status status;
  for (const auto& process : processes) {
    if (::killpg(process->pid, SIGKILL) != 0 && errno != ESRCH && status.ok()) {
      status = linux_impl::os_error(errno, fmt::format("failed to end the process group {}", process->pid));
    }
  }
  return status;
}

}  // namespace platform
