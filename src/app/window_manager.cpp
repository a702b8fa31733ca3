/*
 * Builds the main window from the newest settings and reduces the outcome to a bool: false covers
 * both a call told not to create and a failed build.
 */
#include "app/main_window.hpp"
#include "config/config.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace window_manager {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::window_manager";

}  // namespace

runtime::Task<bool> create_main_window(const app::MainWindowHost& app, bool should_create) {
  QN_LOG_DEBUG(LogCategory::Window, "开始创建主窗口, should_create={}", should_create);
  if (!should_create) co_return false;
  Draft<IKestrin> settings = co_await Config::kestrin();
  auto latest = settings.latest();
  // Every window call waits for the loop thread: off the workers.
  auto build = [&app, latest] { return resolve::window::build_main_window(app, *latest); };
  // The closure owns the settings snapshot but holds `app` by reference, so the caller must keep
  // the host alive until this task finishes.
  Result<std::shared_ptr<platform::Window>> built = co_await runtime::spawn_blocking(std::move(build));
  if (!built) {
    QN_LOG_ERROR(LogCategory::Window, "新窗口创建失败: {}", built.error());
    co_return false;
  }
  QN_LOG_INFO(LogCategory::Window, "新窗口创建成功，等待前端渲染后显示");
  co_return true;
}

}  // namespace window_manager
