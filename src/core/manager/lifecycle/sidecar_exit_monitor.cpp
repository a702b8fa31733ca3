#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"

namespace manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::core::manager::lifecycle";

// The core's line that its control API accepts requests (over TCP, TLS, a
// socket or a pipe).
bool announces_api(std::string_view line) {
  return line.find("RESTful API") != std::string_view::npos && line.find("listening at") != std::string_view::npos;
}

std::string exit_text(const platform::ProcessExit& exit) {
  if (exit.code) return fmt::format("Process terminated with code: {}", *exit.code);
  if (exit.signal) return fmt::format("Process terminated by signal: {}", *exit.signal);
  return "Process terminated";
}

}  // namespace

runtime::Task<void> CoreLifecycleManager::watch_sidecar_exit(std::weak_ptr<CoreLifecycleManager> owner,
                                                             runtime::oneshot::Sender<bool> signal,
                                                             std::uint64_t generation, platform::ProcessEvents events,
                                                             std::shared_ptr<runtime::Notify> announced) {
  std::optional<platform::ProcessExit> ended;
  while (!ended) {
    auto event = co_await events.next();
    if (!event) co_return;  // the stream was cut off: dropping the signal frees execution
    auto self = owner.lock();
    if (!self) co_return;
    if (auto* line = std::get_if<platform::OutputLine>(&*event)) {
      std::string text = brookwend::lossy_utf8(line->bytes);
      if (announces_api(text)) announced->notify_one();
      logging::write_sidecar_line(logging::global(), logging::Level::Error, text);
      self->core_log_.append(std::move(text));
    } else if (auto* exit = std::get_if<platform::ProcessExit>(&*event)) {
      ended = *exit;
    }
  }
  (void)std::move(signal).send(true);
  announced->notify_one();
  auto self = owner.lock();
  if (!self) co_return;
  self->invalidate_readiness(generation);
  logging::write_sidecar_line(logging::global(), logging::Level::Info, exit_text(*ended));
  self->core_log_.clear();
  co_await self->clean_up_after_exit(generation);
}

runtime::Task<void> CoreLifecycleManager::clean_up_after_exit(std::uint64_t generation) {
  auto operation = co_await operation_lock_.lock();
  std::optional<SidecarRecord> record;
  {
    std::lock_guard guard(slot_lock_);
    if (sidecar_ && sidecar_->generation == generation && running_mode() == RunningMode::Sidecar) {
      record = std::exchange(sidecar_, std::nullopt);
    }
  }
  if (!record) co_return;
  record.reset();
  // The system proxy still sends every program to the mixed port of the core
  // that ended; until the next start applies it again it takes them nowhere.
  if (co_await options_.system_proxy->written()) {
    Status cleared =
        co_await options_.system_proxy->clear_with_retry(notification::FailedOperation::SystemProxyRestore);
    if (!cleared.ok()) {
      QN_LOG_WARN(LogCategory::Core, "failed to clear the system proxy after the core ended: {:#}", cleared.error());
    }
  }
  co_await options_.system_proxy->stop_guard();
  set_not_running();
}

}  // namespace manager
