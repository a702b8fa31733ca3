#include "standins/service/service_control.hpp"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "service-ipc/ipc_command.hpp"
#include "service-ipc/pipe_server_check.hpp"

// The Service Control Manager itself: the service is registered, started,
// stopped and removed there, and the manager runs the program.
namespace service_standin {
using tarnwell_service_ipc::execution::kServiceName;
namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(20);
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStopLimit = std::chrono::seconds(10);

class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  ~ScHandle() {
    if (handle_) ::CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

std::wstring widen(std::string_view text) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

Error failure(const std::string& what) { return Error(fmt::format("{}: error {}", what, ::GetLastError())); }

// A manager still starting (a new Wine session's first moments) answers
// RPC_S_SERVER_UNAVAILABLE: it is given up to five seconds.
SC_HANDLE open_manager_handle(DWORD access) {
  for (int attempt = 0;; ++attempt) {
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, access);
    if (manager || ::GetLastError() != RPC_S_SERVER_UNAVAILABLE || attempt == 100) return manager;
    ::Sleep(50);
  }
}

Result<std::unique_ptr<ScHandle>> open_manager(DWORD access) {
  auto manager = std::make_unique<ScHandle>(open_manager_handle(access));
  if (!*manager) return failure("failed to open the service manager");
  return manager;
}

// The service, or nothing when it is not installed.
Result<std::unique_ptr<ScHandle>> open_service(DWORD access) {
  QN_TRY(auto manager, open_manager(SC_MANAGER_CONNECT));
  auto service = std::make_unique<ScHandle>(::OpenServiceW(manager->get(), widen(kServiceName).c_str(), access));
  if (!*service && ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    return failure(fmt::format("failed to open service {}", kServiceName));
  }
  return service;
}

Result<SERVICE_STATUS_PROCESS> status_of(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
    return failure(fmt::format("failed to query service {}", kServiceName));
  }
  return status;
}

// Running as the manager reports it, and its pipe open to clients.
Status wait_until_serving(SC_HANDLE service) {
  const std::wstring pipe = widen(tarnwell_service_ipc::kServicePipe);
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    QN_TRY(auto status, status_of(service));
    if (status.dwCurrentState == SERVICE_STOPPED) return Error("the service ended while starting");
    if (status.dwCurrentState == SERVICE_RUNNING && ::WaitNamedPipeW(pipe.c_str(), 0)) return {};
    std::this_thread::sleep_for(kWaitStep);
  }
  return Error("the service did not open its pipe in time");
}

constexpr const char* kPassedOn[] = {"QUENOR_SERVICE_FAULTS", "QUENOR_SERVICE_REQUEST_LOG", "QUENOR_PLATFORM_ROOT"};

Status start_with(const std::vector<std::string>& parameters) {
  QN_TRY(auto service, open_service(SERVICE_START | SERVICE_QUERY_STATUS));
  if (!*service) return Error(fmt::format("service {} is not installed", kServiceName));
  std::vector<std::wstring> wide;
  for (const std::string& parameter : parameters) wide.push_back(widen(parameter));
  std::vector<const wchar_t*> arguments;
  for (const std::wstring& parameter : wide) arguments.push_back(parameter.c_str());
  if (!::StartServiceW(service->get(), static_cast<DWORD>(arguments.size()),
                       arguments.empty() ? nullptr : arguments.data()) &&
      ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return failure(fmt::format("failed to start service {}", kServiceName));
  }
  return wait_until_serving(service->get());
}

}  // namespace

Status register_service(const std::filesystem::path& binary) {
  QN_TRY(auto manager, open_manager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  const std::wstring name = widen(kServiceName);
  const std::wstring command = L"\"" + binary.wstring() + L"\"";
  // No account named: the service runs as LocalSystem.
  ScHandle created(::CreateServiceW(manager->get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  if (created) return {};
  if (::GetLastError() != ERROR_SERVICE_EXISTS)
    return failure(fmt::format("failed to create service {}", kServiceName));
  ScHandle existing(::OpenServiceW(manager->get(), name.c_str(), SERVICE_CHANGE_CONFIG));
  if (!existing ||
      !::ChangeServiceConfigW(existing.get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    return failure(fmt::format("failed to update service {}", kServiceName));
  }
  return {};
}

Status start_service() {
  // The manager starts a service with an environment of its own: the test
  // settings of whoever starts it go as start parameters.
  std::vector<std::string> parameters;
  for (const char* name : kPassedOn) {
    if (const char* value = std::getenv(name)) parameters.push_back(std::string(name) + "=" + value);
  }
  return start_with(parameters);
}

Status stop_service() {
  QN_TRY(auto service, open_service(SERVICE_STOP | SERVICE_QUERY_STATUS));
  if (!*service) return {};
  SERVICE_STATUS ignored{};
  if (!::ControlService(service->get(), SERVICE_CONTROL_STOP, &ignored)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_SERVICE_NOT_ACTIVE) return {};
    if (error != ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
      return failure(fmt::format("failed to stop service {}", kServiceName));
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    QN_TRY(auto status, status_of(service->get()));
    if (status.dwCurrentState == SERVICE_STOPPED) return {};
    std::this_thread::sleep_for(kWaitStep);
  }
  return Error(fmt::format("service {} did not stop in time", kServiceName));
}

Status unregister_service() {
  QN_TRY(auto service, open_service(DELETE));
  if (!*service) return {};
  if (!::DeleteService(service->get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    return failure(fmt::format("failed to delete service {}", kServiceName));
  }
  return {};
}

}  // namespace service_standin
