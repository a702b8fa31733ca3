/*
 * Raises short update intervals in the profiles list and records with a marker file that this was
 * done. An existing marker ends the run at once; otherwise the change goes through the layer's
 * commit, and the marker comes last, so a failure before it leaves the work to be tried again.
 */
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "config/profiles/store.hpp"
#include "config/unreadable_file.hpp"
#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"

namespace init {

constexpr std::string_view kLogModule = "app_lib::utils::init";

runtime::Task<Status> migrate_update_intervals(ProfilesLayer layer) {
  QN_CO_TRY(std::filesystem::path marker, dirs::update_interval_migration_marker());
  std::error_code ec;
  const bool done = std::filesystem::exists(marker, ec);
  if (ec) co_return Error::from_os(ec.value(), fmt::format("failed to examine {}", marker.string()));
  if (done) co_return Status{};

  QN_CO_TRY(std::filesystem::path list, dirs::profiles_path());
  std::size_t raised = 0;
  auto step = [&raised, &list](IProfiles& copy) -> runtime::Task<Status> {
    if (!copy.items) co_return Error("profiles.yaml was not loaded; refusing to record the migration as done");
    // A count of zero ends the step without a copy or a save, yet the marker is still written.
    raised = copy.raise_short_update_intervals(kMinimumUpdateIntervalMinutes);
    if (raised == 0) co_return Status{};
    // The file as the user left it stays beside the one written now.
    QN_CO_CHECK(co_await config::keep_copy_before_rewrite(list));
    co_return co_await IProfiles::save_file(copy);
  };
  Status committed = co_await layer.modify_committed(std::move(step));
  if (!committed.ok()) {
    // The step saves before the commit is accepted, so a refused commit can leave raised intervals
    // on disk that the layer does not hold.
    if (raised > 0 && committed.error().is<OptimisticLockError>()) co_await profiles::write_back_committed(layer);
    co_return committed;
  }
  if (raised > 0) {
    QN_LOG_INFO(logging::LogCategory::Setup, "已将 {} 个订阅的自动更新间隔提升到 {} 分钟", raised,
                kMinimumUpdateIntervalMinutes);
  }
  co_return co_await help::atomic_write_file(std::move(marker), std::nullopt, std::string());
}

}  // namespace init
