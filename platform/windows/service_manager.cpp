/*
 * Reads one service's configuration and status into a ServiceInfo. It connects to the service
 * manager, opens the service with query rights, then asks for the two parts in separate calls, so
 * the state may have changed since the configuration was read. Both handles close on every return,
 * the service before the manager.
 */
#include "platform/service_manager.hpp"

#include <windows.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/windows/wide.hpp"
#include "platform/windows/win_error.hpp"

namespace platform::service_manager {
namespace {

struct ServiceHandleCloser {
  void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

// A service manager still starting answers RPC_S_SERVER_UNAVAILABLE; a new
// Wine session's first moments show it. Waits up to five seconds for it.
SC_HANDLE open_manager(DWORD access) {
  // Attempts 0 to 100 with 50 ms between them make 100 waits, hence the five seconds. A failure
  // returns null with the last error still set for the caller's message.
  for (int attempt = 0;; ++attempt) {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
    if (manager || ::GetLastError() != RPC_S_SERVER_UNAVAILABLE || attempt == 100) return manager;
    ::Sleep(50);
  }
}

}  // namespace

Result<ServiceInfo> query_service(std::string_view name) {
  ServiceHandle manager(open_manager(SC_MANAGER_CONNECT));
  if (!manager) return windows_impl::last_error("failed to connect to the service manager");
  ServiceHandle service(
      ::OpenServiceW(manager.get(), windows_impl::wide(name).c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  if (!service) return windows_impl::last_error(fmt::format("failed to open the service {}", name));

  // The first call is expected to fail and only reports the bytes needed: the configuration's
  // texts lie in the same buffer as the structure, so its size alone is not enough.
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (needed == 0 || !::QueryServiceConfigW(service.get(), config, needed, &needed)) {
    return windows_impl::last_error(fmt::format("failed to read the configuration of the service {}", name));
  }
  SERVICE_STATUS_PROCESS status{};
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
    return windows_impl::last_error(fmt::format("failed to read the status of the service {}", name));
  }
  ServiceInfo info;
  info.state = static_cast<State>(status.dwCurrentState);
  // The id is filled in for a running service alone; one that is starting or stopping gets 0, even
  // if it has a process.
  info.pid = status.dwCurrentState == SERVICE_RUNNING ? status.dwProcessId : 0;
  info.start_type = static_cast<StartType>(config->dwStartType);
  info.exit_code = status.dwWin32ExitCode;
  if (config->lpBinaryPathName != nullptr) info.binary_path = windows_impl::narrow(config->lpBinaryPathName);
  if (config->lpServiceStartName != nullptr) info.start_name = windows_impl::narrow(config->lpServiceStartName);
  return info;
}

}  // namespace platform::service_manager
