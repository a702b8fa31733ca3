/*
 * Writes a build's DNS override decision back into the settings once its runtime record is
 * committed. Requests raise a shared signal, one long-lived task answers it by running
 * sync_override_state, and that compares the decision with the current settings before it edits,
 * commits and saves them. An override that was switched off is announced by an event and by a flag
 * that stays set until it is taken.
 */
#include "enhance/dns_sync.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "config/config.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/announce.hpp"
#include "draft/draft_transaction.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"

namespace dns {

namespace {

constexpr std::string_view kLogModule = "dns::dns_sync";

std::atomic<bool> override_notice{false};

// The one sync task of the process and what its requesters share with it.
std::shared_ptr<task::TriggerSignal> process_sync_signal() {
  // Created on first use by whichever side comes first, so a request made before the task starts
  // already has a signal to raise.
  static const auto signal = std::make_shared<task::TriggerSignal>();
  return signal;
}
std::once_flag sync_task_started;

std::optional<std::string> text_of(const std::optional<TriStr>& value) {
  if (!value) return std::nullopt;
  return value->str();
}

void announce_auto_disabled() {
  // Set before the event is sent, so a listener that reacts by taking the notice finds it.
  override_notice.store(true, std::memory_order_release);
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(kOverrideAutoDisabledStatus), ""});
}

}  // namespace

bool update_override_entry(const RuntimeDnsOverride& decided, IKestrin& settings) {
  if (decided.profile_uid.empty()) return false;
  TriStr uid(decided.profile_uid);
  auto found = settings.profile_dns_settings.find(uid);
  bool has_entry = found != settings.profile_dns_settings.end();
  // A profile without an entry is judged by the global switch and no confirmation, the same
  // fallback the build uses when it reads the settings.
  ProfileDnsSettings entry =
      has_entry ? found->second : ProfileDnsSettings{settings.enable_dns_settings.value_or(false), std::nullopt};
  // The user has changed the switch or the confirmation since the build, so its decision is out of
  // date and must not overwrite the newer choice.
  if (entry.enabled != decided.override_enabled || text_of(entry.confirmation) != decided.confirmed_digest)
    return false;
  bool digests_match = decided.confirmed_digest && decided.settings_digest == decided.confirmed_digest;
  // For example, "a" was confirmed but the profile now gives "b": the build did not apply the
  // override, and the entry becomes disabled with no confirmation. A second run on the same record
  // then stops at the comparison above.
  bool stale = decided.confirmed_digest && !digests_match;
  // A missing entry is written even when nothing was decided differently, which fixes the
  // profile's own choice from then on.
  if (!stale && decided.override_enabled == decided.override_applied && has_entry) return false;
  std::optional<TriStr> confirmation;
  if (digests_match) confirmation = TriStr(*decided.confirmed_digest);
  settings.profile_dns_settings[uid] = ProfileDnsSettings{decided.override_applied, std::move(confirmation)};
  return true;
}

runtime::Task<Status> sync_override_state() {
  auto locking = Config::update_lock();
  // The guard lives until the coroutine ends, so the lock also covers the save.
  runtime::MutexGuard guard = co_await std::move(locking);
  auto runtime_task = Config::runtime();
  Draft<IRuntime> runtime_layer = co_await std::move(runtime_task);
  // Reads the committed record, so a build still held as a draft has no effect on the settings.
  Draft<IRuntime>::Snapshot record = runtime_layer.committed();
  if (!record->dns_override) co_return Status();
  RuntimeDnsOverride decided = *record->dns_override;

  auto kestrin_task = Config::kestrin();
  Draft<IKestrin> kestrin = co_await std::move(kestrin_task);
  QN_CO_TRY(DraftTransaction transaction, DraftTransaction::begin({kestrin.layer()}));
  bool changed = kestrin.edit_draft([&](IKestrin& settings) { return update_override_entry(decided, settings); });
  if (!changed) co_return Status();
  // The commit comes before the save: if saving fails, the settings in memory keep the decision,
  // the refresh is still requested and the caller gets the error.
  std::move(transaction).commit();
  if (decided.override_enabled && !decided.override_applied) announce_auto_disabled();

  auto holder = Config::global();
  const Config* config = co_await std::move(holder);
  auto saving = config->save_kestrin_committed();
  Status saved = co_await std::move(saving);
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  co_return saved;
}

task::TriggeredTask make_dns_sync_task(std::shared_ptr<task::TriggerSignal> signal) {
  auto body = []() -> runtime::Task<void> {
    auto syncing = sync_override_state();
    Status synced = co_await std::move(syncing);
    // The failure ends here, in the log, so one bad run does not end the task.
    if (!synced.ok()) QN_LOG_FAILURE(logging::LogCategory::Config, synced.error());
  };
  return task::TriggeredTask{std::move(signal), std::move(body)};
}

void start_dns_sync_task() {
  std::call_once(sync_task_started, [] { runtime::spawn(make_dns_sync_task(process_sync_signal()).run()); });
}

void request_override_sync() { process_sync_signal()->request(); }

// Reads and clears in one step, so two callers cannot both receive the same notice.
bool take_dns_override_notice() { return override_notice.exchange(false, std::memory_order_acq_rel); }

}  // namespace dns
