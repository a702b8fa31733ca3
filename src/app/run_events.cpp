/*
 * Routes the shell's run events by the alternative the variant holds; a close request, or a focus
 * change of a window not labelled "main", has no effect here. The handlers share the global
 * handle's exiting flag: readiness is ignored once it is set, exit requests are judged by it, and
 * the final exit runs the session-end cleanup only if it is still unset.
 */
#include "app/app.hpp"
#include "config/config.hpp"
#include "core/hotkey/hotkey.hpp"
#include "core/notify/handle.hpp"
#include "feat/window/window.hpp"
#include "feat/window/window_state.hpp"
#include "logging/log.hpp"
#include "logging/logger.hpp"
#include "startup/local_server.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib";

void on_ready() {
  if (handle::Handle::global().is_exiting()) {
    QN_LOG_DEBUG(LogCategory::System, "应用正在退出，跳过处理");
    return;
  }
  QN_LOG_INFO(LogCategory::System, "应用就绪");
  server::mark_app_ready();
}

void on_exit_requested(runtime::RuntimeHandle& runtime, Desktop& desktop, shell::ExitRequested& request) {
  bool exiting = handle::Handle::global().is_exiting();
  if (desktop.lightweight_active() && !exiting) {
    request.prevent();
    return;
  }
  // This tests whether a code is present, not its value, so code 0 also goes through. Without a
  // code the exit is held back, and the quit is run unless one is already marked.
  if (request.code) return;
  request.prevent();
  if (!exiting) runtime.block_on(window::quit());
}

void on_exit(runtime::RuntimeHandle& runtime) {
  if (auto windows = handle::Handle::global().windows()) window_state::save_at_exit(runtime, *windows);
  if (!handle::Handle::global().is_exiting()) {
    // Marked before the cleanup, so that whatever asks is_exiting() meanwhile gets true.
    handle::Handle::global().mark_exiting();
    if (auto cleaned = window::session_end_cleanup()) {
      QN_LOG_INFO(
          LogCategory::System,
          "Unpreventable session-ending best-effort cleanup returned - core stopped: {}, all cleanup successful: {}",
          cleaned->core_stopped, cleaned->all_cleanup_successful);
    }
  }
  QN_LOG_INFO(LogCategory::System, "Application exited");
  // Comes last so that the lines logged above are flushed too.
  logging::flush(logging::global());
}

}  // namespace

void handle_run_event(runtime::RuntimeHandle runtime, Desktop& desktop, shell::RunEvent& event) {
  if (std::holds_alternative<shell::Ready>(event)) return on_ready();
  if (auto* request = std::get_if<shell::ExitRequested>(&event)) {
    return on_exit_requested(runtime, desktop, *request);
  }
  if (std::holds_alternative<shell::Exit>(event)) return on_exit(runtime);
  if (auto* focus = std::get_if<shell::WindowFocused>(&event); focus && focus->label == "main") {
    runtime.spawn(hotkey::on_main_window_focus(focus->focused));
  }
}

}  // namespace app
