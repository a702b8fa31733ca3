#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

// Queries of the Service Control Manager: a service's status and start type.
// A service that is not installed fails with ERROR_SERVICE_DOES_NOT_EXIST
// (1060, platform::SystemError). Here the services are the entries of the
// service table under the platform root (services/services.json), written by
// the service installer stand-in.
namespace platform::service_manager {

inline constexpr std::uint32_t kErrorServiceDoesNotExist = 1060;

// SERVICE_STOPPED ... SERVICE_PAUSED.
enum class State : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// SERVICE_BOOT_START ... SERVICE_DISABLED.
enum class StartType : std::uint32_t { Boot = 0, System = 1, Auto = 2, Demand = 3, Disabled = 4 };

struct ServiceInfo {
  State state = State::Stopped;
  std::uint32_t pid = 0;  // 0 unless running
  StartType start_type = StartType::Demand;
  std::uint32_t exit_code = 0;  // dwWin32ExitCode
  std::string binary_path;
  std::string start_name;  // the account the service runs as (lpServiceStartName)
  bool operator==(const ServiceInfo&) const = default;
};

// Opens the manager with the connect right and the service with the query
// rights, reads its configuration and status, and closes both.
Result<ServiceInfo> query_service(std::string_view name);

}  // namespace platform::service_manager
