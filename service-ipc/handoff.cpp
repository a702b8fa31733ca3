#include "service-ipc/handoff.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/process_snapshot.hpp"
#include "platform/service_manager.hpp"
#include "platform/system_error.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"
#include "service-ipc/client.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace tarnwell_service_ipc::execution {
namespace {

namespace scm = platform::service_manager;

constexpr std::array<std::string_view, 2> kLegacyServiceNames{"tarnwell_service", "tarnwell_service_dev"};
constexpr std::array<std::string_view, 2> kCoreExecutables{"kestrin-mihomo.exe", "kestrin-mihomo-alpha.exe"};
constexpr auto kHandoffQueryLimit = std::chrono::seconds(1);

std::string_view state_name(scm::State state) {
  switch (state) {
    case scm::State::Stopped:
      return "Stopped";
    case scm::State::StartPending:
      return "StartPending";
    case scm::State::StopPending:
      return "StopPending";
    case scm::State::Running:
      return "Running";
    case scm::State::ContinuePending:
      return "ContinuePending";
    case scm::State::PausePending:
      return "PausePending";
    case scm::State::Paused:
      return "Paused";
  }
  return "Unknown";
}

bool not_registered(const Error& error) { return platform::system_error_code(error) == scm::kErrorServiceDoesNotExist; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_core_executable(std::string_view name) {
  for (std::string_view core : kCoreExecutables) {
    if (equal_ignoring_ascii_case(name, core)) return true;
  }
  return false;
}

// A service that is not registered, or registered and stopped, has no pipe to
// answer: asking it would only spend the whole limit on repeated connection
// attempts before reaching the verdict of an unreachable service.
bool service_known_stopped() {
  auto info = scm::query_service(kServiceName);
  if (!info.ok()) return not_registered(info.error());
  return info->state == scm::State::Stopped;
}

runtime::Task<Result<InstallationStatus>> query_installation() {
  std::vector<CoreRequirement> no_requirements;
  auto query = client::installation_status(std::move(no_requirements), false);
  co_return co_await runtime::timeout(kHandoffQueryLimit, std::move(query));
}

Status blocking_checks(bool service_unreachable) {
  if (service_unreachable) QN_CHECK(ensure_service_stopped());
  return inspect_core_processes();
}

}  // namespace

Status ensure_service_stopped() {
  auto info = scm::query_service(kServiceName);
  if (!info.ok() && not_registered(info.error())) return {};
  if (!info.ok()) return std::move(info).error().context("cannot confirm that the service has stopped");
  if (info->state != scm::State::Stopped) {
    return Error(fmt::format("service is {}; Sidecar fallback requires a stopped service", state_name(info->state)));
  }
  return {};
}

Status check_legacy_lock_users() {
  for (std::string_view name : kLegacyServiceNames) {
    auto info = scm::query_service(name);
    if (info.ok()) {
      return Error(
          fmt::format("legacy core execution lock is unavailable while service {} is registered; start or "
                      "upgrade the service before Sidecar fallback",
                      name));
    }
    if (!not_registered(info.error())) {
      return std::move(info).error().context(
          "cannot rule out a registered service using the legacy core execution lock");
    }
  }
  return {};
}

Status inspect_core_processes() {
  auto processes = platform::snapshot_processes();
  if (!processes.ok()) return std::move(processes).error().context("cannot inspect existing core processes");
  for (const platform::ProcessEntry& entry : *processes) {
    if (is_core_executable(entry.exe_file)) {
      return Error(fmt::format("process {} (PID {}) is still running; refusing a second core", entry.exe_file,
                               entry.process_id));
    }
  }
  return {};
}

runtime::Task<Status> check_sidecar_handoff() {
  auto stopped = runtime::spawn_blocking(service_known_stopped);
  bool unreachable = co_await std::move(stopped);
  if (!unreachable) {
    auto status = co_await query_installation();
    unreachable = !status.ok();
    if (!unreachable && !status->protocol.fits_client_protocol()) {
      co_return Error("service upgrade is required before Sidecar handoff");
    }
    if (!unreachable && status->core_busy) co_return Error("the service has an active or recovering core session");
  }
  std::optional<Error> crashed;
  try {
    auto checks = runtime::spawn_blocking([unreachable] { return blocking_checks(unreachable); });
    co_return co_await std::move(checks);
  } catch (const std::exception& e) {
    crashed = Error::from_exception(e, "the blocking check");
  }
  co_return std::move(*crashed).context("core process inspection failed");
}

}  // namespace tarnwell_service_ipc::execution
