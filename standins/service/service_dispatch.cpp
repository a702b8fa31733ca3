#include "standins/service/service_dispatch.hpp"

#include <windows.h>

#include <stdlib.h>

#include <functional>
#include <mutex>
#include <string>

#include "service-ipc/pipe_server_check.hpp"
#include "standins/service/service_run.hpp"

namespace service_standin {
namespace {

// What the control handler and the service's own thread share.
struct Dispatch {
  std::wstring name;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  std::mutex lock;
  std::function<void()> stop;  // set once the pipe is served
  bool stop_asked = false;
  int exit_code = 0;
};

Dispatch& dispatch() {
  static Dispatch instance;
  return instance;
}

void report(DWORD state, DWORD exit_code = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exit_code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = exit_code;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 10000;
  ::SetServiceStatus(dispatch().status_handle, &status);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
  Dispatch& d = dispatch();
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      report(SERVICE_STOP_PENDING);
      std::lock_guard hold(d.lock);
      d.stop_asked = true;
      if (d.stop) d.stop();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

// NAME=VALUE start parameters into the environment, where the test support
// reads its settings; the first argument is the service's name.
void take_settings(DWORD count, LPWSTR* arguments) {
  for (DWORD i = 1; i < count; ++i) {
    const std::wstring setting = arguments[i];
    const std::size_t equals = setting.find(L'=');
    if (equals == 0 || equals == std::wstring::npos) continue;
    ::_wputenv_s(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str());
  }
}

void WINAPI service_main(DWORD count, LPWSTR* arguments) {
  take_settings(count, arguments);
  Dispatch& d = dispatch();
  d.status_handle = ::RegisterServiceCtrlHandlerExW(d.name.c_str(), on_control, nullptr);
  if (d.status_handle == nullptr) return;
  report(SERVICE_START_PENDING);
  d.exit_code = run_service([&d](std::function<void()> stop) {
    std::lock_guard hold(d.lock);
    d.stop = std::move(stop);
    // A stop that came while starting is honoured now.
    if (d.stop_asked) {
      d.stop();
    } else {
      report(SERVICE_RUNNING);
    }
  });
  {
    std::lock_guard hold(d.lock);
    d.stop = nullptr;
  }
  report(SERVICE_STOPPED, static_cast<DWORD>(d.exit_code));
}

}  // namespace

std::optional<int> run_dispatched() {
  Dispatch& d = dispatch();
  d.name = std::wstring(tarnwell_service_ipc::execution::kServiceName.begin(),
                        tarnwell_service_ipc::execution::kServiceName.end());
  SERVICE_TABLE_ENTRYW table[] = {{d.name.data(), service_main}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return std::nullopt;
    return 1;
  }
  return d.exit_code;
}

}  // namespace service_standin
