#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "config/profiles/profile_records.hpp"
#include "core/manager/apply_way.hpp"
#include "core/manager/core_lifecycle.hpp"
#include "core/manager/update_guard.hpp"
#include "core/validate/outcome.hpp"
#include "draft/draft_transaction.hpp"
#include "error/result.hpp"
#include "runtime/notify.hpp"
#include "runtime/task.hpp"

namespace mihomo {
class Mihomo;
}

namespace manager {

using validate::ValidationOutcome;

// The end of one configuration update: the check's outcome and, when it
// was Valid, how the configuration reached the core.
// A change refused because another configuration update runs now.
struct UpdateRunningError {};

struct ConfigUpdate {
  ValidationOutcome outcome;
  std::optional<ApplyWay> applied;
};

// The end of a change with given profiles: committed, with the update flag
// still held so the caller finishes its own steps before the next update, or
// the outcome that stopped it (Invalid, Skipped or Busy).
struct ProfilesChange {
  std::optional<ValidationOutcome> not_applied;
  std::optional<UpdateGuard> update;
  bool committed() const { return !not_applied.has_value(); }
};

using ProfilesSnapshot = std::shared_ptr<const IProfiles>;

// Whether an update may be dropped as too close to the last one.
enum class UpdateDebounce { Forced, Debounced };

// The process-wide owner of the core's configuration updates: the update
// flag, the time of the last update, and the road of an update from the
// regenerated runtime configuration to the running core.
class CoreManager {
 public:
  static CoreManager& global();

  // Set up at start-up, before any update: the core lifecycle and the core
  // control client.
  void set_lifecycle(std::shared_ptr<CoreLifecycle> lifecycle);
  void set_mihomo(std::shared_ptr<const mihomo::Mihomo> client);

  // The update flag: one update at a time; nothing waits for it.
  bool try_begin_update();
  // Clears the flag and wakes the update-finished notifier.
  void finish_update();
  // The flag as a guard, or "configuration update is already running"
  // (carrying UpdateRunningError).
  Result<UpdateGuard> begin_update();
  runtime::Notify& update_finished() { return update_finished_; }

  void set_last_config_update(runtime::Clock::time_point at);
  std::optional<runtime::Clock::time_point> last_config_update() const;
  // True (and the instant stored) unless the last update was under 300 ms ago.
  bool debounce_config_update();

  // The update gate.
  runtime::Task<Result<ConfigUpdate>> update_config();
  runtime::Task<Result<ConfigUpdate>> update_config_with_force(bool force);
  // Valid as success; any other outcome as an error with its text.
  runtime::Task<Status> update_config_expect_valid(UpdateDebounce debounce = UpdateDebounce::Forced);
  runtime::Task<Result<ProfilesChange>> update_config_forced_with_profiles(ProfilesSnapshot next,
                                                                           ProfilesSnapshot previous);
  runtime::Task<Status> restore_previous_config(ProfilesSnapshot previous);

  // Regenerates the runtime layer (from `profiles`, else the latest
  // profiles) in a transaction and applies it; a failed regeneration is
  // Invalid.
  runtime::Task<Result<ConfigUpdate>> regenerate_and_apply(std::optional<ProfilesSnapshot> profiles);
  // Validates and applies the runtime layer, then commits the transaction on
  // Valid and discards it otherwise.
  runtime::Task<Result<ConfigUpdate>> apply_config(DraftTransaction transaction);
  // Checks the runtime layer's latest configuration with the core, writes it
  // to the runtime file and applies it to the running core.
  runtime::Task<Result<ConfigUpdate>> validate_and_apply();

  // The system proxy for the running core (the lifecycle's apply after a
  // start, under its operation lock).
  runtime::Task<Status> apply_system_proxy(notification::FailedOperation operation);

  // The lifecycle's readiness word and its restart, for a holder of the
  // update flag.
  std::uint64_t readiness_generation() const;
  runtime::Task<Status> restart_core_locked();

  // The apply step by running mode.
  runtime::Task<Result<ApplyWay>> apply_to_core(std::filesystem::path runtime_file);
  runtime::Task<Result<ApplyWay>> reload_or_restart(std::string runtime_file);
  // PUT /configs?force=true {"path": ...} on the running core; no retries.
  runtime::Task<Status> reload_via_api(std::string path);

  // Under the update flag ("configuration update is already running" while
  // it is held): the lifecycle's restart.
  runtime::Task<Status> restart_core_entry();
  // "invalid clash core: {}" unless `name` is one of the two known cores;
  // then clash_core is committed and kestrin.yaml saved (a failed save puts
  // the previous name back), and a strict configuration update runs.
  runtime::Task<Status> change_core(std::string name);

  // The start-up fallback: writes the built-in core template on the user's
  // ports (runtime_file::fallback_config) as the runtime file under the
  // fallback header, then makes it the runtime layer's draft (not
  // applied) and sends the notice with `status` and `message`. A failure
  // leaves the runtime layer as it was.
  runtime::Task<Status> prepare_runtime_file(std::string message, std::string status);

 private:
  CoreManager() = default;
  std::shared_ptr<CoreLifecycle> lifecycle() const;

  mutable std::mutex lock_;  // guards the two set-up pointers only
  std::shared_ptr<CoreLifecycle> lifecycle_;
  std::shared_ptr<const mihomo::Mihomo> mihomo_;

  std::atomic<bool> update_in_progress_{false};
  std::atomic<std::shared_ptr<const runtime::Clock::time_point>> last_update_;
  runtime::Notify update_finished_;
};

}  // namespace manager
