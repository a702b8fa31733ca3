#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

// The Task Scheduler's root folder "\" as the client uses it: registering a
// task from its XML definition, reading one back, deleting one. Failures
// carry the HRESULT (HResult payload). Here the tasks are files of the task
// store under the platform root (tasks/<name>.xml); a file named
// "registration-denied" in that folder makes every registration fail with
// E_ACCESSDENIED, as a policy that forbids creating tasks does.
namespace platform::task_scheduler {

struct HResult {
  std::uint32_t code;
};

inline constexpr std::uint32_t kEAccessDenied = 0x80070005;
inline constexpr std::uint32_t kEFileNotFound = 0x80070002;
inline constexpr std::uint32_t kEAlreadyExists = 0x800700B7;
inline constexpr std::uint32_t kEInvalidXml = 0x8004131A;  // SCHED_E_MALFORMEDXML

// TASK_CREATION flags of a registration.
enum class Creation : std::uint32_t { Create = 2, Update = 4 };

struct RegisteredTask {
  std::string xml;
  // Principal/UserId of the definition: a SID text or an account name.
  std::string principal_user_id;
};

class RootFolder {
 public:
  // Connects to the local Task Scheduler as the current user and opens "\".
  static Result<RootFolder> open();

  // kEFileNotFound when no task has that name.
  Result<RegisteredTask> get_task(std::string_view name) const;
  // Registers with the interactive-token logon type and no user or password.
  // Create fails with kEAlreadyExists for an existing name, Update with
  // kEFileNotFound for a missing one.
  Status register_task(std::string_view name, std::string_view xml, Creation creation);
  // kEFileNotFound when no task has that name.
  Status delete_task(std::string_view name);

 private:
  explicit RootFolder(std::string store) : store_(std::move(store)) {}
  std::string store_;
};

}  // namespace platform::task_scheduler
