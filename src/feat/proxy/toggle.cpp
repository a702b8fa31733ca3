/*
 * Reads the latest settings, sends the opposite system-proxy value through tun::apply_tun_patch
 * and turns the outcome into the new value or none. Closing connections comes before the patch and
 * its failure is just logged, so it doesn't hold up the switch. A failed patch is logged too, and
 * notifies() decides whether a desktop notification follows.
 */
#include "feat/proxy/toggle.hpp"

#include "config/config.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/pending_failures.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "feat/tun/tun.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace proxy {
namespace {

using logging::LogCategory;
using notification::FailedOperation;
constexpr std::string_view kLogModule = "app_lib::feat::proxy";

runtime::Task<void> close_connections() {
  std::shared_ptr<const mihomo::Mihomo> client = handle::Handle::global().mihomo();
  // Starts as an error, so a missing client reaches the same log line as a failed call.
  Status closed = Error("core control client not ready");
  if (client) closed = co_await client->close_all_connections();
  if (!closed.ok()) {
    QN_LOG_ERROR(LogCategory::ProxMode, "toggle system proxy: failed to close all connections: {}", closed.error());
  }
}

// Only a failure the user would otherwise not see: one with a recorded
// system-proxy code while no main window shows.
bool notifies(const Error& failure) {
  // Null when the error carries no such failure, so it is tested before its code is read.
  const proxy_control::SysproxyFailure* kind = failure.find<proxy_control::SysproxyFailure>();
  if (!kind || !notification::has_pending_failure(kind->code())) return false;
  desktop::WindowState window = desktop::main_window_state();
  return window == desktop::WindowState::Minimized || window == desktop::WindowState::Hidden ||
         window == desktop::WindowState::NotExist;
}

}  // namespace

runtime::Task<std::optional<bool>> toggle_system_proxy() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  Draft<IKestrin>::Snapshot latest = settings.latest();
  // An unset value counts as off: the first toggle then switches on.
  bool old = latest->enable_system_proxy.value_or(false);
  bool close = latest->auto_close_connection.value_or(false);
  if (old && close) co_await close_connections();
  IKestrin patch;
  patch.enable_system_proxy = !old;
  // Named after the direction of the change: with old true the patch carries false, so the
  // operation is the disabling one.
  FailedOperation operation = old ? FailedOperation::SystemProxyDisable : FailedOperation::SystemProxyEnable;
  Status patched = co_await tun::apply_tun_patch(patch, false, operation);
  if (patched.ok()) co_return !old;
  QN_LOG_ERROR(LogCategory::ProxMode, "toggle system proxy failed: {:#}", patched.error());
  if (notifies(patched.error())) {
    desktop::NotificationEvent failed{desktop::NotificationKind::SystemProxyFailed, std::nullopt, {}};
    co_await desktop::show_notification(std::move(failed));
  }
  co_return std::nullopt;
}

}  // namespace proxy
