#include "app/pipeline.hpp"

#include <fmt/format.h>

#include "app/startup_script.hpp"
#include "config/config.hpp"
#include "config/profiles/selection_restore.hpp"
#include "config/profiles/store.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "core/notify/announce.hpp"
#include "enhance/dns_sync.hpp"
#include "enhance/runtime_generation.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "platform/process_memory.hpp"
#include "platform/ui_languages.hpp"
#include "startup/init.hpp"

namespace resolve {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::utils::resolve";

std::atomic<bool> g_resolve_done{false};

// The pipeline's form for a step error that start-up goes past.
void log_step(const Status& status) {
  if (!status.ok()) QN_LOG_FAILURE(LogCategory::Setup, status.error());
}

// The text tables' locale, once the settings are loaded.
runtime::Task<void> init_locale() {
  Draft<IKestrin> settings = co_await Config::kestrin();
  auto latest = settings.latest();
  std::optional<std::string_view> language;
  if (latest->language) language = latest->language->view();
  std::vector<std::string> system = platform::preferred_ui_languages();
  std::optional<std::string_view> first;
  if (!system.empty()) first = system.front();
  i18n::set_locale(i18n::startup_locale(language, first));
}

runtime::Task<void> init_window(app::Desktop& desktop) {
  Draft<IKestrin> settings = co_await Config::kestrin();
  bool silent = settings.committed()->enable_silent_start.value_or(false);
  (void)co_await desktop.create_main_window(!silent);
}

// The restore retries choices the core did not take for 30 s at most.
constexpr std::chrono::seconds kRestoreTailLimit{40};

// Generation, rendering, the check, the core's start, the restore of the
// node choices and the tray's menu peak at several times what the client
// keeps afterwards, each on its own thread's heap; given back only once all
// of them are over, none of their freed pages stays behind until some later
// trim. The code that ran once leaves the working set with them.
void give_back_startup_memory() {
  platform::release_free_heap();
  platform::trim_working_set();
}

}  // namespace

bool resolve_done() { return g_resolve_done.load(); }

runtime::Task<Status> init_startup_script() { co_return co_await init::run_startup_script(); }

runtime::Task<void> init_pipeline(std::shared_ptr<app::Desktop> desktop) {
  QN_LOG_INFO(LogCategory::Tarnwell, "Version: 2.6.0");
  co_await init_locale();
  log_step(co_await init::migrate_update_intervals());
  log_step(co_await init_startup_script());
  co_await init_service();
  Status defaults = co_await init_profile_defaults();
  log_step(defaults);
  co_await init_window(*desktop);
  co_await disable_tun_without_service();
  log_step(co_await init::init_resources());
  Status dns = co_await init::init_dns_config();
  if (!dns.ok()) QN_LOG_WARN(LogCategory::Setup, "DNS config initialization failed: {}", dns.error());
  if (defaults.ok()) log_step(co_await prepare_runtime_at_start());
  // From here on every committed runtime record has its DNS override
  // decision written back into the settings.
  dns::start_dns_sync_task();
  if (!port::mixed_port_fallback_error()) co_await verify_runtime_at_start();
  co_await run_deferred_steps(desktop);
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  log_step(co_await desktop->update_tray_part());
  // The part refresh leaves the core's groups out; a core that came up
  // during start-up has them now, so the Proxies submenu need not wait for
  // the next state change.
  if (manager::CoreLifecycleManager::global()->is_core_ready()) log_step(co_await desktop->rebuild_tray_menu());
  g_resolve_done.store(true);
  // The restore of the saved node choices that the core's start asked for
  // goes on beside it with its retries and a tray menu of every group.
  co_await profiles::await_selection_restore_ended(kRestoreTailLimit);
  give_back_startup_memory();
}

}  // namespace resolve
