#include "core/manager/lifecycle/mixed_port_fallback.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/listener_address.hpp"
#include "config/port_fallback.hpp"
#include "core/listener/candidate_check.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/announce.hpp"
#include "core/runstate/run_state.hpp"
#include "core/validate/core_check.hpp"
#include "draft/draft_transaction.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "service-ipc/endpoints.hpp"
#include "utils/app_home_canonical.hpp"

namespace port {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::config::port";
constexpr std::chrono::seconds kNoticeDelay{2};
namespace ip = boost::asio::ip;

struct PendingNotice {
  bool present = false;
  std::uint16_t configured_port = 0;
  std::uint16_t fallback_port = 0;
};

std::mutex notice_lock;
PendingNotice pending_notice;
std::mutex error_lock;
std::optional<std::string> fallback_error;

void send_notice_later(std::string status, std::string message) {
  runtime::RuntimeHandle::global().spawn(
      [status = std::move(status), message = std::move(message)]() -> runtime::Task<void> {
        co_await runtime::sleep(kNoticeDelay);
        handle::Handle::global().emit_event(handle::NoticeMessage{status, message});
      });
}

// The tested port belongs to the current user's core under the service:
// the service still tracks a running core for this owner, and that core
// serves the tested port.
runtime::Task<bool> owned_by_managed_core(std::uint16_t tested) {
  auto status = co_await runstate::RunState::global().settled_service_status();
  if (status.kind != runstate::ServiceStatusKind::Ready) {
    QN_LOG_INFO(LogCategory::Service, "Service is {}, so no managed core can hold mixed proxy port {}", status.debug(),
                tested);
    co_return false;
  }
  Result<tarnwell_service_ipc::OwnerCredentials> credentials = dirs::app_home_dir_canonical();
  if (!credentials.ok()) {
    QN_LOG_WARN(LogCategory::Service, "Unable to identify current service owner while checking mixed proxy port: {:#}",
                credentials.error());
    co_return false;
  }
  auto reply = co_await tarnwell_service_ipc::client::status(std::move(*credentials), std::nullopt);
  if (!reply.ok()) {
    QN_LOG_WARN(LogCategory::Service, "Unable to query current service owner while checking mixed proxy port: {:#}",
                reply.error());
    co_return false;
  }
  if (!reply->data) {
    QN_LOG_WARN(LogCategory::Service, "Service returned no status while checking mixed proxy port {}", tested);
    co_return false;
  }
  const tarnwell_service_ipc::ServiceStatusSnapshot& snapshot = *reply->data;
  if (reply->code != 0 || !snapshot.is_active || !snapshot.core_pid) {
    QN_LOG_INFO(LogCategory::Service,
                "Service no longer tracks a core for this owner (code {}, active {}, pid {}); mixed proxy port {} is "
                "unattributed",
                reply->code, snapshot.is_active,
                snapshot.core_pid ? fmt::format("Some({})", *snapshot.core_pid) : std::string("None"), tested);
    co_return false;
  }
  std::shared_ptr<const mihomo::Mihomo> core = handle::Handle::global().mihomo();
  Result<mihomo::BaseConfig> base = Error("core control client is not set up");
  if (core) base = co_await core->get_base_config();
  if (!base.ok()) {
    QN_LOG_WARN(LogCategory::Service,
                "Current user's service core is active but its mixed proxy port is unavailable: {:#}; preserving the "
                "selected port until core replacement resolves ownership",
                base.error());
    co_return true;
  }
  co_return base->mixed_port == tested;
}

// The client's own sidecar core is never a foreign holder of the port. One
// ended after a failed start may not have let go of it yet, so its end is
// awaited first; true while one of ours still runs.
runtime::Task<bool> held_by_own_sidecar() {
  auto lifecycle = manager::CoreLifecycleManager::global();
  if (!lifecycle) co_return false;
  if (lifecycle->sidecar_pid()) co_return true;
  Status ended = co_await lifecycle->wait_sidecar_exit();
  co_return !ended.ok();
}

std::uint16_t next_candidate(std::uint32_t port) {
  std::uint32_t next = port + 1;
  return static_cast<std::uint16_t>(next < 1026 || next > 65535 ? 1025 : next);
}

// Steps 3-6 of a move, under the transaction: generation, rendering, the
// core's check and the runtime file.
runtime::Task<Status> materialize_with_fallback(Draft<IRuntime>& layer) {
  auto generated = co_await runtime_gen::generate();
  if (!generated.ok()) {
    co_return std::move(generated).error().context("failed to materialize runtime configuration with fallback port");
  }
  auto text = runtime_gen::render_runtime_text(layer);
  if (!text.ok())
    co_return std::move(text).error().context("failed to validate runtime configuration with fallback port");
  auto checked = co_await validate::check_config_with_core(**text);
  if (!checked.ok()) {
    co_return std::move(checked).error().context("failed to validate runtime configuration with fallback port");
  }
  if (!checked->is_valid()) {
    co_return Error(fmt::format("runtime configuration with fallback port is invalid: {}", checked->text()));
  }
  auto written = co_await runtime_gen::generate_file();
  if (!written.ok()) co_return std::move(written).error().context("failed to write Runtime Configuration");
  co_return Status{};
}

runtime::Task<Status> apply_fallback_port(std::uint16_t tested, std::uint16_t found) {
  Draft<IRuntime> layer = co_await Config::runtime();
  QN_CO_TRY(auto transaction, DraftTransaction::begin({layer.layer()}));
  std::optional<std::uint16_t> earlier;
  if (has_mixed_port_fallback()) earlier = mixed_port_fallback();
  set_mixed_port_fallback(found);
  auto done = co_await materialize_with_fallback(layer);
  if (!done.ok()) {
    restore_mixed_port_fallback(earlier);
    co_return done;
  }
  std::move(transaction).commit();
  record_mixed_port_fallback(tested, found);
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  QN_LOG_WARN(LogCategory::Config, "Mixed proxy port {} is externally occupied; serving on {} for this session only",
              tested, found);
  co_return Status{};
}

runtime::Task<Result<bool>> check_under_lock() {
  Draft<IClashTemp> clash_layer = co_await Config::clash();
  Draft<IKestrin> kestrin_layer = co_await Config::kestrin();
  auto clash = clash_layer.latest();
  auto settings = kestrin_layer.latest();
  std::uint16_t tested =
      has_mixed_port_fallback() ? mixed_port_fallback() : IClashTemp::read_port(clash->mapping, "mixed-port", 7897);
  auto scope = listener_bind_address(clash->mapping);
  if (!scope.ok()) co_return std::move(scope).error().context("failed to derive mixed proxy listener scope");
  bool ours = co_await held_by_own_sidecar();
  if (!ours) ours = co_await owned_by_managed_core(tested);
  if (ours) {
    QN_LOG_INFO(LogCategory::Setup, "Mixed proxy port {} belongs to the current user's managed core; skipping fallback",
                tested);
    co_return false;
  }
  auto addresses = *scope;
  auto probe = [addresses, tested] { return probe_mixed_port(addresses, tested); };
  auto outcome = co_await runtime::spawn_blocking(probe);
  if (std::holds_alternative<listener::Available>(outcome)) co_return false;
  if (!std::holds_alternative<listener::Conflict>(outcome)) {
    std::string message = std::holds_alternative<listener::Invalid>(outcome)
                              ? std::get<listener::Invalid>(outcome).message
                              : std::get<listener::Indeterminate>(outcome).message;
    QN_LOG_WARN(LogCategory::Setup, "Could not establish whether mixed proxy port {} is free ({}); keeping it", tested,
                message);
    co_return false;
  }
  auto reserved = listener::reserved_proxy_ports(clash->mapping, *settings);
  auto scan = [addresses, tested, reserved] { return scan_fallback_port(tested, reserved, addresses); };
  auto found = co_await runtime::spawn_blocking(scan);
  if (!found) co_return Error("no eligible mixed proxy port is available");
  QN_CO_CHECK(co_await apply_fallback_port(tested, *found));
  co_return true;
}

}  // namespace

runtime::Task<Result<bool>> resolve_mixed_port_fallback() {
  auto lock = co_await Config::update_lock();
  auto checked = co_await check_under_lock();
  if (checked.ok()) clear_mixed_port_fallback_error();
  co_return checked;
}

listener::ListenerProbeOutcome probe_mixed_port(const std::vector<ip::address>& scope, std::uint16_t port) {
  std::vector<listener::ListenerBinding> entries;
  for (const auto& address : scope) {
    entries.push_back({"mixed", port, address, listener::ListenerTransport::Tcp});
    entries.push_back({"mixed", port, address, listener::ListenerTransport::Udp});
  }
  return listener::probe_bindings(entries);
}

std::optional<std::uint16_t> scan_fallback_port(std::uint16_t tested, const std::set<std::uint16_t>& occupied,
                                                const std::vector<ip::address>& scope) {
  std::uint16_t candidate = next_candidate(tested);
  for (std::uint32_t visited = 0; visited < 64511; ++visited, candidate = next_candidate(candidate)) {
    if (candidate == tested || occupied.contains(candidate)) continue;
    if (std::holds_alternative<listener::Available>(probe_mixed_port(scope, candidate))) return candidate;
  }
  return std::nullopt;
}

void record_mixed_port_fallback(std::uint16_t tested, std::uint16_t fallback) {
  std::lock_guard guard(notice_lock);
  if (!pending_notice.present) {
    pending_notice.present = true;
    pending_notice.configured_port = tested;
  }
  pending_notice.fallback_port = fallback;
}

void announce_mixed_port_fallback() {
  PendingNotice taken;
  {
    std::lock_guard guard(notice_lock);
    taken = std::exchange(pending_notice, PendingNotice{});
  }
  if (!taken.present) return;
  send_notice_later("mixed_port::fallback", fmt::format("{},{}", taken.configured_port, taken.fallback_port));
}

std::optional<std::string> mixed_port_fallback_error() {
  std::lock_guard guard(error_lock);
  return fallback_error;
}

void set_mixed_port_fallback_error(const Error& error) {
  std::string text = error.message();
  {
    std::lock_guard guard(error_lock);
    fallback_error = text;
  }
  QN_LOG_ERROR(LogCategory::Config, "Automatic mixed proxy port fallback failed: {}", text);
  send_notice_later("mixed_port::fallback_error", text);
}

void clear_mixed_port_fallback_error() {
  std::lock_guard guard(error_lock);
  fallback_error.reset();
}

}  // namespace port
