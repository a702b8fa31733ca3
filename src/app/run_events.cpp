#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "runtime/runtime.hpp"
#include "startup/local_server.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib";
constexpr std::chrono::milliseconds kSessionEndLimit{3000};

struct CleanupResult {
  bool core_stopped = false;
  bool all_successful = false;
};

runtime::Task<CleanupResult> stop_core_for_exit() {
  auto manager = manager::CoreLifecycleManager::global();
  Status stopped;
  if (manager) {
    auto stopping = manager->stop_core();
    stopped = co_await std::move(stopping);
  }
  if (!stopped.ok())
    QN_LOG_WARN(LogCategory::Window,
                "Controlled core stop failed; interactive quit or restart must remain cancelled: {:#}",
                stopped.error());
  co_return CleanupResult{stopped.ok(), stopped.ok()};
}

// The process ends without the quit flow: the core is stopped on a thread
// of its own with a small runtime, waited for within the limit.
std::optional<CleanupResult> session_end_cleanup() {
  auto promise = std::make_shared<std::promise<CleanupResult>>();
  std::future<CleanupResult> result = promise->get_future();
  std::thread([promise] {
    auto cleanup_runtime = runtime::Runtime::build(runtime::RuntimeOptions{1});
    if (!cleanup_runtime.ok()) {
      // Without a runtime the core cannot be stopped here; say so rather
      // than leave the waiter with a broken promise.
      promise->set_value(CleanupResult{});
      return;
    }
    promise->set_value(cleanup_runtime->handle().block_on(stop_core_for_exit()));
  }).detach();
  if (result.wait_for(kSessionEndLimit) != std::future_status::ready) {
    QN_LOG_WARN(LogCategory::System, "Session-ending cleanup abandoned; exiting without it: {:#}",
                Error("still running after 3000 ms"));
    return std::nullopt;
  }
  return result.get();
}

void on_ready() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::System, "应用正在退出，跳过处理");
    return;
  }
  QN_LOG_INFO(LogCategory::System, "应用就绪");
  server::mark_app_ready();
}

void on_exit_requested(runtime::RuntimeHandle& runtime, shell::AppShell& shell, Desktop& desktop,
                       shell::ExitRequested& request) {
  bool exiting = handle::Handle::global().is_exiting();
  if (desktop.lightweight_active() && !exiting) {
    request.prevent();
    return;
  }
  if (request.code) return;
  request.prevent();
  if (!exiting) runtime.block_on(quit(shell));
}

void on_exit() {
  if (!handle::Handle::global().is_exiting()) {
    handle::Handle::global().set_exiting(true);
    if (auto cleaned = session_end_cleanup()) {
      QN_LOG_INFO(
          LogCategory::System,
          "Unpreventable session-ending best-effort cleanup returned - core stopped: {}, all cleanup successful: {}",
          cleaned->core_stopped, cleaned->all_successful);
    }
  }
  QN_LOG_INFO(LogCategory::System, "Application exited");
  logging::flush(logging::global());
}

}  // namespace

runtime::Task<void> quit(shell::AppShell& shell) {
  QN_LOG_DEBUG(LogCategory::System, "启动退出流程");
  handle::Handle::global().set_exiting(true);
  // A configuration file that could not be saved is a failed clean-up too:
  // what the session changed is lost.
  bool saved = co_await Config::save_all_draft_data();
  QN_LOG_DEBUG(LogCategory::System, "Stopping core for interactive quit or restart");
  CleanupResult cleaned = co_await stop_core_for_exit();
  cleaned.all_successful = cleaned.all_successful && saved;
  QN_LOG_INFO(LogCategory::System, "Interactive cleanup complete - core stopped: {}, all cleanup successful: {}",
              cleaned.core_stopped, cleaned.all_successful);
  std::int32_t code = cleaned.all_successful ? 0 : 1;
  QN_LOG_INFO(LogCategory::System, "资源清理完成，退出代码: {}", code);
  if (!cleaned.core_stopped) handle::Handle::global().set_exiting(false);
  server::set_pac_active(false);
  server::shutdown_embedded_server();
  shell.request_exit(code);
}

void handle_run_event(runtime::RuntimeHandle runtime, shell::AppShell& shell, Desktop& desktop,
                      shell::RunEvent& event) {
  if (std::holds_alternative<shell::Ready>(event)) return on_ready();
  if (auto* request = std::get_if<shell::ExitRequested>(&event)) {
    return on_exit_requested(runtime, shell, desktop, *request);
  }
  if (std::holds_alternative<shell::Exit>(event)) return on_exit();
}

}  // namespace app
