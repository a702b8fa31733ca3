#include "config/config.hpp"

#include <vector>

#include "config/profile_operation_lock.hpp"
#include "core/notify/announce.hpp"
#include "logging/log.hpp"
#include "runtime/join_all.hpp"
#include "runtime/once_cell.hpp"
#include "utils/dirs.hpp"
#include "utils/file_turn.hpp"

namespace {

constexpr std::string_view kLogModule = "app_lib::config";
using logging::LogCategory;

constinit runtime::OnceCell<Config> holder;
constinit runtime::Mutex update_mutex;

// "[[Config]] <error chain>": the cause (a full disk, too many open files)
// is what the user can act on.
Status logged_save(Status saved) {
  if (!saved.ok()) QN_LOG_FAILURE(LogCategory::Config, saved.error());
  return saved;
}

}  // namespace

Config::Config(IClashTemp clash, IKestrin kestrin, IProfiles profiles)
    : clash_(std::move(clash)), kestrin_(std::move(kestrin)), profiles_(std::move(profiles)), runtime_(IRuntime{}) {}

runtime::Task<Config> Config::load() {
  IClashTemp clash = co_await IClashTemp::load();
  IKestrin kestrin = co_await IKestrin::load();
  IProfiles profiles = co_await IProfiles::load();
  co_return Config(std::move(clash), std::move(kestrin), std::move(profiles));
}

runtime::Task<const Config*> Config::global() {
  if (const Config* config = holder.get()) co_return config;
  co_return co_await holder.get_or_init(&Config::load);
}

runtime::Task<Draft<IClashTemp>> Config::clash() { co_return (co_await global())->clash_; }
runtime::Task<Draft<IKestrin>> Config::kestrin() { co_return (co_await global())->kestrin_; }
runtime::Task<Draft<IProfiles>> Config::profiles() { co_return (co_await global())->profiles_; }
runtime::Task<Draft<IRuntime>> Config::runtime() { co_return (co_await global())->runtime_; }

runtime::Task<runtime::MutexGuard> Config::update_lock() { co_return co_await update_mutex.lock(); }

Result<runtime::MutexGuard> Config::try_update_lock() {
  std::optional<runtime::MutexGuard> guard = update_mutex.try_lock();
  if (!guard) return Error("configuration update is already running");
  return std::move(*guard);
}

runtime::Task<Status> Config::disable_tun_mode() { co_return co_await (co_await global())->disable_tun(); }

runtime::Task<Status> Config::disable_tun() const {
  kestrin_.edit_draft([](IKestrin& settings) { settings.enable_tun_mode = false; });
  kestrin_.apply();
  QN_CO_CHECK(co_await save_kestrin_committed());
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  co_return Status();
}

runtime::Task<bool> Config::save_all_draft_data() { co_return co_await (co_await global())->save_all(); }

runtime::Task<bool> Config::save_all() const {
  QN_LOG_DEBUG(LogCategory::Config, "save all draft data");
  std::vector<runtime::Task<Status>> layers;
  layers.push_back(save_clash_layer());
  layers.push_back(save_kestrin_layer());
  layers.push_back(save_profiles_layer());
  // Each layer logs its own write failure; a layer task that ended abnormally
  // saved nothing either.
  std::vector<Result<Status>> results = co_await runtime::join_all(std::move(layers));
  bool all_saved = true;
  for (const Result<Status>& result : results) all_saved = all_saved && result.ok() && result->ok();
  QN_LOG_INFO(LogCategory::Config, "save all draft data finished");
  co_return all_saved;
}

runtime::Task<Status> Config::save_clash_layer() const {
  clash_.apply();
  Draft<IClashTemp>::Snapshot committed = clash_.committed();
  co_return logged_save(co_await IClashTemp::save_config(*committed));
}

runtime::Task<Status> Config::save_kestrin_layer() const {
  kestrin_.apply();
  co_return logged_save(co_await save_kestrin_committed());
}

runtime::Task<Status> Config::save_kestrin_committed() const {
  QN_CO_TRY(std::filesystem::path path, dirs::kestrin_path());
  runtime::MutexGuard turn = co_await help::file_turn(path);
  Draft<IKestrin>::Snapshot committed = kestrin_.committed();
  co_return co_await IKestrin::save_file(*committed);
}

runtime::Task<Status> Config::save_profiles_layer() const {
  runtime::MutexGuard operation = co_await profiles::operation_lock().lock();
  profiles_.apply();
  Draft<IProfiles>::Snapshot committed = profiles_.committed();
  co_return logged_save(co_await IProfiles::save_file(*committed));
}
