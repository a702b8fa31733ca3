// The road of a proxy-port save, in order: check the ports; take the update
// lock and flag; edit the template and settings drafts; generate the
// candidate runtime configuration without the fallback port; probe its new
// listeners; test it with the core; snapshot the files; write the runtime
// file; restart a running core; save config.yaml and kestrin.yaml; commit.
#include "feat/listener/proxy_ports.hpp"

#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "config/config.hpp"
#include "config/port_fallback.hpp"
#include "core/listener/candidate_check.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/lifecycle_manager.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "core/manager/runtime_file.hpp"
#include "core/notify/announce.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/runstate/running_mode.hpp"
#include "core/validate/core_check.hpp"
#include "draft/draft_transaction.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "runtime/exceptions.hpp"
#include "runtime/runtime_handle.hpp"
#include "startup/local_server.hpp"

namespace listener {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::feat::listener";

Status check_ports(const ProxyPortSettings& settings) {
  if (settings.mixed_port == 0) return Error("mixed proxy port must be between 1 and 65535");
  const std::pair<std::string_view, std::uint16_t> others[] = {{"SOCKS", settings.socks.port},
                                                               {"HTTP", settings.http.port},
                                                               {"redir", settings.redir.port},
                                                               {"TProxy", settings.tproxy.port}};
  for (const auto& [label, port] : others) {
    if (port == 0) return Error(fmt::format("{} proxy port must be between 1 and 65535", label));
  }
  return Status{};
}

bool core_runs() { return runstate::running_mode() != runstate::RunningMode::NotRunning; }

// From the moment the candidate is generated without the fallback port:
// the PAC endpoint is off, and on every way out follows the running mode;
// the fallback port comes back unless the save went through.
class PortSession {
 public:
  PortSession() {
    server::set_pac_active(false);
    if (port::has_mixed_port_fallback()) earlier_ = port::mixed_port_fallback();
    port::clear_mixed_port_fallback();
  }
  ~PortSession() {
    if (!kept_) restore_fallback();
    server::set_pac_active(core_runs());
  }
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  void restore_fallback() { port::restore_mixed_port_fallback(earlier_); }
  void keep() { kept_ = true; }

 private:
  std::optional<std::uint16_t> earlier_;
  bool kept_ = false;
};

void edit_drafts(const ProxyPortSettings& settings, const Draft<IClashTemp>& clash, const Draft<IKestrin>& kestrin) {
  clash.edit_draft([&](IClashTemp& record) {
    record.mapping.insert("mixed-port", yaml::YamlValue(static_cast<std::uint64_t>(settings.mixed_port)));
    record.mapping.insert("socks-port", yaml::YamlValue(static_cast<std::uint64_t>(settings.socks.port)));
    record.mapping.insert("port", yaml::YamlValue(static_cast<std::uint64_t>(settings.http.port)));
  });
  kestrin.edit_draft([&](IKestrin& record) {
    record.kestrin_mixed_port = settings.mixed_port;
    record.kestrin_socks_port = settings.socks.port;
    record.kestrin_socks_enabled = settings.socks.enabled;
    record.kestrin_port = settings.http.port;
    record.kestrin_http_enabled = settings.http.enabled;
  });
}

// A conflict ends the save as an outcome; invalid and indeterminate as
// errors.
std::optional<Error> probe_failure(const ListenerProbeOutcome& outcome) {
  if (const auto* invalid = std::get_if<Invalid>(&outcome)) return Error(invalid->message);
  if (const auto* unknown = std::get_if<Indeterminate>(&outcome)) return Error(unknown->message);
  return std::nullopt;
}

runtime::Task<Status> start_or_restart_core() {
  if (!core_runs()) co_return co_await manager::CoreLifecycleManager::global()->start_core();
  co_return co_await manager::CoreManager::global().restart_core_locked();
}

// After a failed restart and a successful rollback: whether the restart
// failed because a new port was taken meanwhile.
runtime::Task<Result<SaveProxyPortsOutcome>> explain_failed_restart(Error restart,
                                                                    std::shared_ptr<const yaml::Mapping> current,
                                                                    std::shared_ptr<const yaml::Mapping> candidate) {
  Result<ListenerProbeOutcome> again = co_await probe_candidate(std::move(current), std::move(candidate), true);
  if (!again.ok()) co_return std::move(again).error();
  if (const auto* conflict = std::get_if<Conflict>(&*again)) {
    QN_LOG_WARN(LogCategory::Config, "Proxy port became unavailable while Mihomo was restarting: {:#}", restart);
    co_return SaveProxyPortsOutcome(*conflict);
  }
  if (std::optional<Error> failure = probe_failure(*again)) co_return std::move(*failure);
  co_return std::move(restart).context("failed to activate the proxy port configuration");
}

runtime::Task<Status> persist_ports(const Draft<IClashTemp>& clash, const Draft<IKestrin>& kestrin) {
  Status template_saved = co_await IClashTemp::save_config(*clash.latest());
  if (!template_saved.ok())
    co_return std::move(template_saved).error().context("failed to persist Application Merge Configuration");
  Status settings_saved = co_await IKestrin::save_file(*kestrin.latest());
  if (!settings_saved.ok())
    co_return std::move(settings_saved).error().context("failed to persist selected proxy ports");
  co_return Status{};
}

runtime::Task<Result<SaveProxyPortsOutcome>> apply_under_lock(const ProxyPortSettings& settings) {
  QN_CO_TRY(manager::UpdateGuard update, manager::CoreManager::global().begin_update());
  Draft<IClashTemp> clash = co_await Config::clash();
  Draft<IKestrin> kestrin = co_await Config::kestrin();
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  const Draft<IRuntime>::Snapshot in_force = runtime_layer.committed();
  if (!in_force->config) co_return Error("current Runtime Configuration is unavailable");
  auto current = std::make_shared<const yaml::Mapping>(*in_force->config);

  QN_CO_TRY(DraftTransaction begun, DraftTransaction::begin({clash.layer(), kestrin.layer(), runtime_layer.layer()}));
  std::optional<DraftTransaction> transaction(std::move(begun));
  edit_drafts(settings, clash, kestrin);
  PortSession session;

  Status generated = co_await runtime_gen::generate();
  if (!generated.ok())
    co_return std::move(generated).error().context("failed to generate candidate proxy port configuration");
  const Draft<IRuntime>::Snapshot drafted = runtime_layer.latest();
  if (!drafted->config) co_return Error("candidate Runtime Configuration is unavailable");
  auto candidate = std::make_shared<const yaml::Mapping>(*drafted->config);
  const bool core_ran = core_runs();

  QN_CO_TRY(ListenerProbeOutcome probed, co_await probe_candidate(current, candidate, core_ran));
  if (const auto* conflict = std::get_if<Conflict>(&probed)) co_return SaveProxyPortsOutcome(*conflict);
  if (std::optional<Error> failure = probe_failure(probed)) co_return std::move(*failure);

  Result<std::shared_ptr<const std::string>> text = co_await runtime_file::generate_file_snapshot();
  if (!text.ok()) co_return std::move(text).error().context("failed to serialize candidate proxy port configuration");
  Result<validate::ValidationOutcome> checked = co_await validate::check_config_with_core(std::string(**text));
  if (!checked.ok())
    co_return std::move(checked).error().context("failed to validate candidate proxy port configuration");
  if (!checked->is_valid())
    co_return Error(fmt::format("candidate proxy port configuration is invalid: {}", checked->text()));

  QN_CO_TRY(std::vector<snapshot::ConfigSnapshot> files, co_await snapshot::capture());
  Result<std::filesystem::path> written = co_await runtime_file::write_runtime_file(std::move(*text));
  if (!written.ok()) {
    transaction.reset();
    Status restored = co_await snapshot::restore(std::move(files));
    if (!restored.ok()) {
      co_return proxy_control::combine_rollback_failure(std::move(written).error(), std::move(restored).error());
    }
    co_return std::move(written).error().context("failed to persist candidate Runtime Configuration");
  }

  if (core_ran) {
    Status restarted = co_await manager::CoreManager::global().restart_core_locked();
    if (!restarted.ok()) {
      transaction.reset();
      session.restore_fallback();
      Status rolled_back = co_await rollback_proxy_ports(std::move(files), true);
      if (!rolled_back.ok()) {
        co_return proxy_control::combine_rollback_failure(std::move(restarted).error(), std::move(rolled_back).error())
            .context("failed to activate the proxy port configuration");
      }
      co_return co_await explain_failed_restart(std::move(restarted).error(), current, candidate);
    }
  }

  Status persisted = co_await persist_ports(clash, kestrin);
  if (!persisted.ok()) {
    transaction.reset();
    session.restore_fallback();
    Status rolled_back = co_await rollback_proxy_ports(std::move(files), core_ran);
    if (!rolled_back.ok()) {
      co_return proxy_control::combine_rollback_failure(std::move(persisted).error(), std::move(rolled_back).error());
    }
    co_return std::move(persisted).error();
  }

  std::move(*transaction).commit();
  session.keep();
  // Saved ports end a failed automatic move of the mixed port.
  port::clear_mixed_port_fallback_error();
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  QN_LOG_INFO(LogCategory::Config, "Proxy port configuration applied and persisted");
  co_return SaveProxyPortsOutcome(Saved{});
}

}  // namespace

const record::Table<ToggleableProxyPort>& ToggleableProxyPort::record_table() {
  using T = ToggleableProxyPort;
  static const record::Table<T> table{{.name = "ToggleableProxyPort", .module_path = "app_lib::feat::listener"},
                                      {record::field<&T::enabled>("enabled"), record::field<&T::port>("port")}};
  return table;
}

const record::Table<ProxyPortSettings>& ProxyPortSettings::record_table() {
  using T = ProxyPortSettings;
  using record::field;
  static const record::Table<T> table{
      {.name = "ProxyPortSettings", .module_path = "app_lib::feat::listener", .rename_all = "camelCase"},
      {field<&T::mixed_port>("mixedPort", {.name = "mixed_port"}), field<&T::socks>("socks"), field<&T::http>("http"),
       field<&T::redir>("redir"), field<&T::tproxy>("tproxy")}};
  return table;
}

runtime::Task<Result<SaveProxyPortsOutcome>> apply_proxy_ports(ProxyPortSettings settings) {
  QN_CO_CHECK(check_ports(settings));
  runtime::MutexGuard lock = co_await Config::update_lock();
  co_return co_await apply_under_lock(settings);
}

runtime::Task<Result<ListenerProbeOutcome>> probe_candidate(std::shared_ptr<const yaml::Mapping> current,
                                                            std::shared_ptr<const yaml::Mapping> candidate,
                                                            bool core_running) {
  auto check = [current, candidate, core_running] {
    return check_candidate_listeners(*current, *candidate, core_running);
  };
  try {
    co_return co_await runtime::spawn_blocking(std::move(check));
  } catch (...) {
    runtime::rethrow_if_cancellation();
  }
  co_return Error("proxy port probe task failed");
}

runtime::Task<Status> rollback_proxy_ports(std::vector<snapshot::ConfigSnapshot> files, bool core_running) {
  (co_await Config::clash()).discard();
  (co_await Config::kestrin()).discard();
  (co_await Config::runtime()).discard();
  Status restored = co_await snapshot::restore(std::move(files));
  if (!restored.ok()) (void)co_await runtime_gen::generate_file();
  Status core;
  if (core_running) core = co_await start_or_restart_core();
  if (core.ok()) co_return restored;
  if (restored.ok()) co_return std::move(core).error().context("failed to restore the previous core");
  co_return std::move(core)
      .error()
      .context(fmt::format("failed to restore configuration files: {:#}", restored.error()))
      .context("failed to restore the previous core");
}

}  // namespace listener
