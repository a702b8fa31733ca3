#include "service-ipc/pipe_server_check.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"

namespace tarnwell_service_ipc::execution {
namespace {

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// ERROR_SERVICE_NEVER_STARTED: an automatic service the manager has yet to start.
constexpr std::uint32_t kNeverStarted = 1077;

bool is_local_system(const std::string& account) {
  const std::string lowered = ascii_lower(account);
  return lowered == "localsystem" || lowered == "nt authority\\system";
}

}  // namespace

Status verify_service_pipe_server(std::uint32_t server_process_id) {
  auto info = platform::service_manager::query_service(kServiceName);
  if (!info.ok())
    return std::move(info).error().context(fmt::format("failed to query registered service {}", kServiceName));
  const bool same_process = server_process_id != 0 && info->pid != 0 && info->pid == server_process_id;
  if (same_process && is_local_system(info->start_name)) return {};
  return Error("Windows named-pipe server does not match the registered LocalSystem service process");
}

bool service_pipe_ended() {
  using platform::service_manager::StartType;
  using platform::service_manager::State;
  auto info = platform::service_manager::query_service(kServiceName);
  if (!info.ok()) {
    return platform::system_error_code(info.error()) == platform::service_manager::kErrorServiceDoesNotExist;
  }
  if (info->state != State::Stopped) return false;
  return info->start_type != StartType::Auto || info->exit_code != kNeverStarted;
}

}  // namespace tarnwell_service_ipc::execution
