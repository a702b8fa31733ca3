/*
 * Ends the application in two ways and toggles its main window. A quit or restart awaits
 * interactive_cleanup on the caller's runtime and goes on to shut the local server down once the
 * core has stopped; a core that will not stop leaves the application running. The end of the
 * session cannot be refused, so session_end_cleanup blocks its caller while a detached thread with
 * its own runtime stops the core, and the answer comes back through a promise. Both paths meet in
 * stop_core and report through CleanupReport.
 */
#include "feat/window/window.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <pthread.h>
#include <thread>

#include <fmt/format.h>

#include "config/config.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/handle.hpp"
#include "feat/window/lightweight.hpp"
#include "feat/window/window_manager.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "startup/local_server.hpp"

namespace window {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::window";
// Longer than the 2 s stop by one second, which leaves room to start the thread, build the runtime
// and pass the timeout's answer back before the waiter gives up.
constexpr std::chrono::milliseconds kSessionEndWait{3000};
constexpr std::chrono::seconds kSessionEndStop{2};
// Linux keeps 15 bytes of a thread name.
constexpr char kSessionEndThread[] = "tarnwell-sessio";

// No manager means there is nothing to stop and counts as success, so a quit is not cancelled for
// it. The local shared pointer keeps the manager alive while the stop is awaited.
runtime::Task<Status> stop_core() {
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  if (!core) co_return Status{};
  co_return co_await core->stop_core();
}

runtime::Task<Status> session_end_stop_branch() {
  std::shared_ptr<manager::CoreLifecycleManager> core = manager::CoreLifecycleManager::global();
  if (core && core->mihomo()) core->mihomo()->clear_all_ws_connections();
  co_return co_await stop_core();
}

// Whether the core stopped within the bound. A stop cut off by the bound may
// still unwind with an error of its own (a cancelled wait): past the bound
// it counts as timed out.
runtime::Task<bool> session_end_core_stop() {
  const auto started = std::chrono::steady_clock::now();
  Status stopped = co_await runtime::timeout(kSessionEndStop, session_end_stop_branch());
  if (stopped.ok()) co_return true;
  // An error after 0.3 s is the stop's own failure and is logged with its text; one that arrives
  // at 2 s or later is logged as a timeout. Both give false.
  if (std::chrono::steady_clock::now() - started < kSessionEndStop) {
    QN_LOG_WARN(LogCategory::Window,
                "Session-ending best-effort core stop failed; OS or session exit is already in progress: {:#}",
                stopped.error());
    co_return false;
  }
  QN_LOG_WARN(LogCategory::Window,
              "Session-ending best-effort core stop timed out after {} seconds; OS or session exit is already in "
              "progress",
              kSessionEndStop.count());
  co_return false;
}

runtime::Task<CleanupReport> session_end_future() {
  QN_LOG_INFO(LogCategory::System, "Starting bounded session-ending best-effort cleanup");
  bool stopped = co_await session_end_core_stop();
  CleanupReport report{std::nullopt, stopped, stopped};
  QN_LOG_INFO(LogCategory::System,
              "Session-ending best-effort cleanup finished - core stopped: {}, all cleanup successful: {}",
              report.core_stopped, report.all_cleanup_successful);
  co_return report;
}

using SessionEndOutcome = Result<CleanupReport>;

void session_end_thread_main(std::shared_ptr<std::promise<SessionEndOutcome>> result) {
  pthread_setname_np(pthread_self(), kSessionEndThread);
  Result<runtime::Runtime> cleanup_runtime = runtime::Runtime::build(runtime::RuntimeOptions{1});
  if (!cleanup_runtime.ok()) {
    result->set_value(std::move(cleanup_runtime).error());
    return;
  }
  // The result is sent before cleanup_runtime is destroyed at the closing brace, so the waiter
  // does not also wait for the runtime to wind down.
  result->set_value(cleanup_runtime->handle().block_on(session_end_future()));
}

}  // namespace

runtime::Task<CleanupReport> interactive_cleanup(std::string_view notice_status) {
  // Copied because the view may point at text that is gone by the time the coroutine resumes; it
  // is next read after two awaits.
  std::string status(notice_status);
  handle::Handle::global().mark_exiting();
  // A layer that could not be saved is a failed cleanup too: what the
  // session changed is lost.
  bool saved = co_await Config::save_all_draft_data();
  QN_LOG_DEBUG(LogCategory::System, "Stopping core for interactive quit or restart");
  Status stopped = co_await stop_core();
  CleanupReport report;
  if (!stopped.ok()) {
    std::string text = fmt::format("{:#}", stopped.error());
    QN_LOG_WARN(LogCategory::Window,
                "Controlled core stop failed; interactive quit or restart must remain cancelled: {}", text);
    report.failure_text = std::move(text);
  }
  report.core_stopped = stopped.ok();
  // A failed save with a stopped core gives core_stopped true and this false: quit then goes ahead
  // with exit code 1, and restart_app goes ahead as well. Only a failed stop cancels them.
  report.all_cleanup_successful = report.core_stopped && saved;
  QN_LOG_INFO(LogCategory::System, "Interactive cleanup complete - core stopped: {}, all cleanup successful: {}",
              report.core_stopped, report.all_cleanup_successful);
  QN_LOG_INFO(LogCategory::System, "资源清理完成，退出代码: {}", report.all_cleanup_successful ? 0 : 1);
  if (!report.core_stopped) {
    // Events are dropped while exiting: clear the flag before the notice.
    handle::Handle::global().clear_exiting();
    handle::Handle::global().notice_message(status, report.failure_text.value_or(""));
  }
  co_return report;
}

runtime::Task<void> quit() {
  QN_LOG_DEBUG(LogCategory::System, "启动退出流程");
  CleanupReport report = co_await interactive_cleanup("app_quit::core_stop_failed");
  if (!report.core_stopped) co_return;
  server::set_pac_active(false);
  server::shutdown_embedded_server();
  handle::Handle::global().request_exit(report.all_cleanup_successful ? 0 : 1);
}

std::optional<CleanupReport> session_end_cleanup() {
  auto promise = std::make_shared<std::promise<SessionEndOutcome>>();
  std::future<SessionEndOutcome> result = promise->get_future();
  Result<CleanupReport> outcome = Error("cleanup thread ended without a result");
  try {
    // Detached, since a join would wait with no bound. The move leaves the thread as the promise's
    // sole owner, so a thread that ends without sending breaks the promise and get() throws
    // future_error, which keeps the outcome set above.
    std::thread(session_end_thread_main, std::move(promise)).detach();
    if (result.wait_for(kSessionEndWait) != std::future_status::ready) {
      // The thread is left running; its promise can still be set after this future is gone, and
      // the future's destructor does not block.
      outcome = Error(fmt::format("still running after {} ms", kSessionEndWait.count()));
    } else {
      SessionEndOutcome sent = result.get();
      outcome = sent.ok() ? std::move(sent) : std::move(sent).error().context("failed to build the cleanup runtime");
    }
  } catch (const std::future_error&) {
    // The thread ended before it sent anything.
  } catch (const std::system_error& error) {
    outcome = Error(error.what()).context("failed to spawn the cleanup thread");
  }
  if (outcome.ok()) return *outcome;
  QN_LOG_WARN(LogCategory::System, "Session-ending cleanup abandoned; exiting without it: {:#}", outcome.error());
  return std::nullopt;
}

runtime::Task<void> toggle_main_window() {
  if (lightweight::is_in_lightweight_mode()) {
    (void)co_await lightweight::exit_lightweight_mode();
    co_return;
  }
  window_manager::WindowOperationResult result = co_await window_manager::toggle_main_window();
  QN_LOG_INFO(LogCategory::Window, "Window toggle result: {}", window_manager::debug_name(result));
}

}  // namespace window

namespace clash {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::clash";

}  // namespace

runtime::Task<void> restart_app() {
  QN_LOG_DEBUG(LogCategory::System, "启动重启应用流程");
  window::CleanupReport report = co_await window::interactive_cleanup("app_restart::core_stop_failed");
  if (!report.core_stopped) co_return;
  server::set_pac_active(false);
  server::shutdown_embedded_server();
  handle::Handle::global().request_restart();
}

}  // namespace clash
