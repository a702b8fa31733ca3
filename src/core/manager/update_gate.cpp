/*
 * Decides whether a configuration update may run and, for a change of profiles, keeps the running
 * core and the saved file in step. The gate asks in a fixed order: is the application exiting, is
 * another update running, and, for unforced updates, is the last one too recent. A refusal is an
 * ok result with an outcome, while an error means that the work itself failed. The update flag
 * stays taken across the suspensions of the regeneration and is cleared by an UpdateGuard.
 */
#include <utility>

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "logging/log.hpp"

namespace manager {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::manager::config";
using logging::LogCategory;
using validate::ValidationSkipReason;

ConfigUpdate refused(ValidationOutcome outcome) { return ConfigUpdate{std::move(outcome), std::nullopt}; }

}  // namespace

runtime::Task<Result<ConfigUpdate>> CoreManager::update_config() { co_return co_await update_config_with_force(true); }

runtime::Task<Result<ConfigUpdate>> CoreManager::update_config_with_force(bool force) {
  brookwend::Span span("update_config_with_force", kLogModule, logging::Level::Info);
  if (handle::Handle::global().is_exiting())
    co_return refused(ValidationOutcome::skipped(ValidationSkipReason::Exiting));
  if (!try_begin_update()) {
    QN_LOG_DEBUG(LogCategory::Core, "Configuration update is already running");
    co_return refused(ValidationOutcome::busy());
  }
  // The guard adopts the flag that try_begin_update has just set. It must follow directly, since a
  // return in between would leave the flag set and make later updates busy.
  UpdateGuard update(*this);
  // Forced updates stamp the time too, so an unforced one shortly after is dropped. With a stamp
  // at 0 ms, an unforced call at 200 ms is dropped without a new stamp, and one at 310 ms passes.
  if (force) {
    set_last_config_update(runtime::Clock::now());
  } else if (!debounce_config_update()) {
    QN_LOG_DEBUG(LogCategory::Core, "Skipping config update due to debounce");
    co_return refused(ValidationOutcome::skipped(ValidationSkipReason::Debounced));
  }
  co_return co_await regenerate_and_apply(std::nullopt);
}

runtime::Task<Status> CoreManager::update_config_expect_valid(UpdateDebounce debounce) {
  // An error of the update leaves here unchanged; the refusals and invalid outcomes, which are ok
  // results, become errors below.
  QN_CO_TRY(ConfigUpdate update, co_await update_config_with_force(debounce == UpdateDebounce::Forced));
  if (update.outcome.is_valid()) co_return Status{};
  co_return Error(update.outcome.text());
}

runtime::Task<Result<ProfilesChange>> CoreManager::update_config_forced_with_profiles(ProfilesSnapshot next,
                                                                                      ProfilesSnapshot previous) {
  brookwend::Span span("update_config_forced_with_profiles", kLogModule, logging::Level::Info);
  if (handle::Handle::global().is_exiting()) {
    co_return ProfilesChange{ValidationOutcome::skipped(ValidationSkipReason::Exiting), std::nullopt};
  }
  if (!try_begin_update()) co_return ProfilesChange{ValidationOutcome::busy(), std::nullopt};
  UpdateGuard update(*this);
  set_last_config_update(runtime::Clock::now());

  // A core restarted by this change does not wait for the saved selections:
  // they are put back once the change is over (below, by the restore of the
  // previous profiles, or by the caller of a committed change).
  Result<ConfigUpdate> applied = co_await profiles::without_restore_wait(regenerate_and_apply(next));
  // An error can come after the core was touched, so the previous profiles are applied again. The
  // caller gets the first error if that succeeds, and otherwise the error of the restore.
  if (!applied.ok()) {
    QN_LOG_DEBUG(LogCategory::Core, "update_config_forced_with_profiles outcome=rolled_back");
    Status restored = co_await restore_previous_config(std::move(previous));
    if (!restored.ok()) co_return std::move(restored).error();
    co_return std::move(applied).error();
  }
  // validate_and_apply returns an invalid outcome before it writes the runtime file, so the core
  // needs no rollback here.
  if (!applied->outcome.is_valid()) {
    QN_LOG_DEBUG(LogCategory::Core, "update_config_forced_with_profiles outcome=invalid");
    co_await profiles::await_selection_restore();
    co_return ProfilesChange{std::move(applied->outcome), std::nullopt};
  }
  // Saving comes last, so the file never names profiles that the core refused; the price is that a
  // failed save has to take the core back.
  Status saved = co_await IProfiles::save_file(*next);
  if (!saved.ok()) {
    QN_LOG_DEBUG(LogCategory::Core, "update_config_forced_with_profiles outcome=save_rolled_back");
    Status restored = co_await restore_previous_config(std::move(previous));
    if (!restored.ok()) co_return std::move(restored).error();
    co_return std::move(saved).error();
  }
  QN_LOG_DEBUG(LogCategory::Core, "update_config_forced_with_profiles outcome=committed");
  // The guard moves into the result, so a committed change keeps other updates out until the
  // caller lets go of it.
  co_return ProfilesChange{std::nullopt, std::move(update)};
}

runtime::Task<Status> CoreManager::restore_previous_config(ProfilesSnapshot previous) {
  // The caller already holds the update flag, so this goes straight to the regeneration; the gate
  // would answer busy.
  QN_CO_TRY(ConfigUpdate restored, co_await regenerate_and_apply(std::move(previous)));
  if (!restored.outcome.is_valid()) {
    co_return Error(fmt::format("failed to restore previous Core configuration: {}", restored.outcome.text()));
  }
  // The core took the previous configuration with each group at its first
  // member; the saved choices go back before the page looks again.
  co_await profiles::await_selection_restore();
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return Status{};
}

}  // namespace manager
