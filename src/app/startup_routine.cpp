#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/bridge/page_bridge.hpp"
#include "app/bridge/plugins.hpp"
#include "app/context/app_context.hpp"
#include "feat/window/main_window.hpp"
#include "app/page_events.hpp"
#include "app/server_hooks.hpp"
#include "app/startup_failure.hpp"
#include "app/test_carrier.hpp"
#include "config/clash/clash.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/notify/desktop_surface.hpp"
#include "core/notify/handle.hpp"
#include "core/service/link/runtime_files.hpp"
#include "core/service/link/service_link.hpp"
#include "core/tray/tray.hpp"
#include "core/validate/core_check.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/backup/restore_swap.hpp"
#include "feat/tun/tun.hpp"
#include "app/frontend_assets.hpp"
#include "ipc/builder.hpp"
#include "ipc/router.hpp"
#include "logging/log.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "platform/system_facts.hpp"
#include "platform/tray.hpp"
#include "startup/owner_identity.hpp"
#include "startup/singleton.hpp"
#include "system-info/system_info.hpp"
#include "utils/dirs.hpp"

namespace app {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib";

std::atomic<bool> restart{false};

void repair_data_root() {
  Status repaired = []() -> Status {
    QN_TRY(auto home, dirs::app_home_dir());
    return owner_identity::repair_data_root_owner(home);
  }();
  if (repaired.ok()) return;
  std::fputs(fmt::format("[tarnwell] 应用数据目录所有权修复失败: {:#}\n", repaired.error()).c_str(), stderr);
  QN_LOG_ERROR(LogCategory::Setup, "应用数据目录所有权修复失败: {:#}", repaired.error());
}

// Only the instance that holds the data home settles a restore cut short,
// and before anything reads the data.
void finish_interrupted_restores() {
  Result<std::filesystem::path> home = dirs::app_home_dir();
  if (home.ok()) feat::backup::finish_interrupted_restores(*home);
}

// The core-control settings of the "mihomo" plugin: the controller pipe of
// the client's own core; the core lifecycle drives the core through it.
Result<std::shared_ptr<mihomo::Mihomo>> install_core_control() {
  mihomo::MihomoConfig config;
  config.protocol = mihomo::Protocol::LocalSocket;
  config.socket_path = IClashTemp::external_controller_pipe();
  QN_TRY(auto http, mihomo::Mihomo::build_http_client(config.protocol, config.socket_path));
  auto client = std::make_shared<mihomo::Mihomo>(mihomo::MihomoClientState{config, http});
  manager::LifecycleOptions options;
  options.mihomo = client;
  options.service = std::make_shared<service::ServiceLink>();
  auto lifecycle = std::make_shared<manager::CoreLifecycleManager>(std::move(options));
  manager::CoreLifecycleManager::set_global(lifecycle);
  manager::CoreManager::global().set_lifecycle(lifecycle);
  validate::set_runtime_file_sync(&service::sync_geo_databases);
  manager::CoreManager::global().set_mihomo(client);
  handle::Handle::global().set_mihomo(client);
  return client;
}

// The back end reaches the desktop through the handle (the effects of a
// settings patch included); every run-state change has the TUN
// reconciliation and the tray look again.
void install_desktop(std::shared_ptr<Desktop> desktop) {
  handle::Handle::global().set_desktop(desktop);
  runstate::RunState::global().set_change_listener([] {
    tun::schedule_reconcile();
    tray::Tray::global().watch_core_state();
  });
}

// The system-information plugin: the machine's facts and the client's
// version, collected once; the run state takes its administrator flag.
void install_system_info(ipc::ManagedStates& states, const app_context::AppContext& context) {
  platform::SystemFacts facts = platform::system_facts();
  sysinfo::Platform record;
  record.system_name = sysinfo::or_null(std::move(facts.name));
  record.system_version = sysinfo::or_null(std::move(facts.version));
  record.system_kernel_version = sysinfo::or_null(std::move(facts.kernel_version));
  record.system_arch = std::move(facts.arch);
  record.app_version = context.package.version;
  record.is_admin = platform::process_elevated();
  runstate::set_is_admin(record.is_admin);
  states.manage(std::make_shared<sysinfo::PlatformState>(std::move(record)));
}

// The command layer: the dispatcher with its registered commands, reached by
// the shell through the router, which also serves "plugin:mihomo|...", and
// the bridge that pages reach it through, behind the context's authority.
Result<std::shared_ptr<bridge::PageBridge>> install_command_layer(
    runtime::RuntimeHandle runtime, std::shared_ptr<mihomo::Mihomo> client,
    std::shared_ptr<const app_context::AppContext> context, shell::AppShell& shell) {
  QN_TRY(auto built, ipc::builder(runtime));
  install_system_info(built.dispatcher->states(), *context);
  auto router = std::make_shared<const ipc::Router>(built.dispatcher, std::move(client));
  shell.set_invoke_handler([router](ipc::Invocation call) { router->invoke(std::move(call)); });
  shell.set_command_lookup([router](std::string_view name) { return router->knows(name); });
  auto pages = bridge::make_bridge({context, router, runtime, bridge::client_plugins(context)});
  shell.attach_bridge(pages);
  handle::Handle::global().set_event_sink(make_page_event_sink(pages));
  return pages;
}

runtime::Task<std::string> current_theme_script() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  const auto choice = resolve::window::theme_choice(settings.latest()->theme_mode);
  co_return resolve::window::theme_mode_script_line(choice.mode, resolve::window::kDarkBackground,
                                                    resolve::window::kLightBackground);
}

// The process-wide holders let go of the desktop and the command layer while
// the window loop's thread and the runtime can still end them: left to the
// static destructors at exit, the tray icon, the webview windows and the
// runtime's queues were torn down after the state they use, with other
// threads still running, and the process crashed after its quit. The tray,
// the windows and the desktop are taken out first, so that none of them ends
// under its holder's lock.
void release_process_holders() {
  handle::Handle& handle = handle::Handle::global();
  std::shared_ptr<platform::TrayHost> tray_host = tray::Tray::global().host();
  std::shared_ptr<platform::WindowSystem> windows = handle.windows();
  std::shared_ptr<desktop::DesktopSurface> desktop = handle.desktop();
  tray::Tray::global().set_host(nullptr);
  handle.set_windows(nullptr);
  handle.set_desktop(nullptr);
  handle.set_event_sink({});
  tray_host.reset();
  windows.reset();
  desktop.reset();
}

// Browser pages of a test build, beside or instead of the window.
Result<std::unique_ptr<TestCarrier>> start_carrier(runtime::RuntimeHandle runtime,
                                                   std::shared_ptr<const app_context::AppContext> context,
                                                   std::shared_ptr<bridge::PageBridge> pages) {
  auto theme_script = [runtime] { return runtime.block_on(current_theme_script()); };
  return start_test_carrier({std::move(context), std::move(pages), theme_script});
}

}  // namespace

std::int32_t run(runtime::RuntimeHandle runtime, AppParts parts, int argc, char** argv) {
  repair_data_root();
  std::optional<std::string> first_argument;
  if (argc > 1) first_argument = argv[1];
  Result<bool> guarded = runtime.block_on(server::app_init(make_server_hooks(parts.desktop), first_argument));
  if (!guarded.ok()) {
    effects::record_startup_failure(guarded.error());
    return 1;
  }
  if (*guarded) return 0;
  finish_interrupted_restores();

  auto context = app_context::build_on_own_thread(app_context::default_app_config(), embedded::frontend_assets());
  if (!context.ok()) {
    QN_LOG_ERROR(LogCategory::Setup, "failed to build the application: {:#}", context.error());
    return 1;
  }
  for (std::string_view plugin : kPlugins) parts.shell->register_plugin(std::string(plugin));
  auto control = install_core_control();
  if (!control.ok()) {
    QN_LOG_ERROR(LogCategory::Setup, "failed to build the application: {:#}", control.error());
    return 1;
  }
  install_desktop(parts.desktop);
  auto shared_context = std::make_shared<const app_context::AppContext>(std::move(*context));
  auto pages = install_command_layer(runtime, *control, shared_context, *parts.shell);
  if (!pages.ok()) {
    std::fputs(fmt::format("[tarnwell] {}\n", pages.error().message()).c_str(), stderr);
    QN_LOG_ERROR(LogCategory::Setup, "failed to build the application: {:#}", pages.error());
    return 1;
  }
  auto carrier = start_carrier(runtime, shared_context, *pages);
  if (!carrier.ok()) {
    QN_LOG_ERROR(LogCategory::Setup, "failed to build the application: {:#}", carrier.error());
    return 1;
  }
  shell::AppShell& shell = *parts.shell;
  std::shared_ptr<Desktop> desktop = parts.desktop;
  handle::Handle::global().set_app_control({[&shell](std::int32_t code) { shell.request_exit(code); },
                                            [&shell] {
                                              restart = true;
                                              shell.request_exit(0);
                                            }});
  std::int32_t code =
      shell.run([runtime, desktop, shared_context] { setup_hook(runtime, desktop, shared_context); },
                [runtime, desktop](shell::RunEvent& event) { handle_run_event(runtime, *desktop, event); });
  handle::Handle::global().set_app_control({});
  release_process_holders();
  return code;
}

bool restart_requested() { return restart; }

}  // namespace app
