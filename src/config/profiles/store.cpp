#include "config/profiles/store.hpp"

#include <utility>

#include <fmt/format.h>

#include "config/profiles/file_name.hpp"
#include "config/profiles/prfitem.hpp"
#include "config/unreadable_file.hpp"
#include "logging/log.hpp"
#include "record/record.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "utils/uid.hpp"
#include "utils/yaml_file.hpp"

namespace profiles {

constexpr std::string_view kLogModule = "app_lib::config::profiles";

namespace {

using logging::LogCategory;

// The repairs of a list read from profiles.yaml; true when one of them must
// reach the file at once (a dropped home).
bool repair_loaded(IProfiles& profiles) {
  if (!profiles.items) profiles.items.emplace();
  bool changed = false;
  for (PrfItem& item : *profiles.items) {
    if (!item.uid) item.uid = help::get_uid("d");
    if (item.has_type(prf_type::kRemote)) {
      if (!item.option) item.option.emplace();
      if (!item.option->allow_auto_update) item.option->allow_auto_update = true;
    }
    if (item.home && !prfitem::is_web_page_address(item.home->view())) {
      item.home.reset();
      changed = true;
    }
  }
  return changed;
}

}  // namespace

runtime::Task<void> write_back_committed(ProfilesLayer layer) {
  // In the edit slot, so that a later change's own save cannot land first
  // and then be overwritten with this older list.
  auto waiting = layer.wait_edit_slot();
  DraftEditGuard slot = co_await std::move(waiting);
  ProfilesLayer::Snapshot committed = layer.committed();
  Status saved = co_await IProfiles::save_file(*committed);
  if (!saved.ok()) QN_LOG_FAILURE(LogCategory::Config, saved.error());
}

runtime::Task<Status> modify_and_save(ProfilesLayer layer, ProfilesChange change) {
  auto step = [change = std::move(change)](IProfiles& copy) -> runtime::Task<Status> {
    QN_CO_CHECK(co_await change(copy));
    co_return co_await IProfiles::save_file(copy);
  };
  Status result = co_await layer.modify_committed(std::move(step));
  if (!result.ok() && result.error().is<OptimisticLockError>()) co_await write_back_committed(layer);
  co_return result;
}

runtime::Task<Status> save_file_locked(ProfilesLayer layer) {
  ProfilesChange unchanged = [](IProfiles&) -> runtime::Task<Status> { co_return Status{}; };
  co_return co_await modify_and_save(std::move(layer), std::move(unchanged));
}

runtime::Task<Status> append_item_locked(ProfilesLayer layer, PrfItem& item) {
  PrfItem* added = &item;
  auto step = [added](IProfiles& copy) -> runtime::Task<Status> { co_return co_await copy.append_item(*added); };
  co_return co_await layer.modify_committed(std::move(step));
}

}  // namespace profiles

using profiles::kLogModule;

runtime::Task<IProfiles> IProfiles::load() {
  Result<std::filesystem::path> path = dirs::profiles_path();
  if (!path.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Config, "failed to get profiles path: {:#}", path.error());
    co_return IProfiles{};
  }
  auto decode = [](std::string_view text) { return IProfiles::deserialize_yaml(text); };
  Result<IProfiles> read = co_await help::read_yaml<IProfiles>(*path, decode);
  if (!read.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Config, "failed to read profiles.yaml: {:#}", read.error());
    // The unloaded list replaces the file at its next save.
    co_await config::keep_unreadable_copy(*path);
    co_return IProfiles{};
  }
  IProfiles profiles = std::move(read).value();
  if (!profiles::repair_loaded(profiles)) co_return profiles;
  // What the repair leaves out of the file is kept in the copy.
  Status kept = co_await config::keep_copy_before_rewrite(*path);
  if (!kept.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Config, "failed to keep a copy of {}, so it is not rewritten: {:#}",
                 path->string(), kept.error());
    co_return profiles;
  }
  Status saved = co_await save_file(profiles);
  if (!saved.ok()) QN_LOG_ERROR(logging::LogCategory::Config, "无法保存已清理的 profiles.yaml: {:#}", saved.error());
  co_return profiles;
}

runtime::Task<Status> IProfiles::save_file(const IProfiles& profiles) {
  QN_CO_TRY(std::filesystem::path path, dirs::profiles_path());
  if (config::skip_save_of_kept_file(path)) co_return Status{};
  auto encode = [&profiles] { return IProfiles::to_yaml_text(profiles); };
  std::optional<std::string> header(kFileHeader);
  co_return co_await help::save_yaml(std::move(path), encode, std::move(header));
}

runtime::Task<Status> IProfiles::append_item(PrfItem& item) {
  if (!item.uid) co_return Error("the uid should not be null");
  std::optional<std::string> data = std::exchange(item.file_data, std::nullopt);
  if (data) {
    if (!item.file) co_return Error("the file should not be null");
    QN_CO_TRY(std::filesystem::path path, profiles::profile_file_path(item.file->view()));
    Status written = co_await help::atomic_write_file(std::move(path), std::nullopt, std::move(*data));
    if (!written.ok()) {
      co_return std::move(written).error().context(fmt::format("failed to write to file \"{}\"", item.file->view()));
    }
  }
  push_item(item);
  co_return Status{};
}

runtime::Task<Result<yaml::Mapping>> IProfiles::current_mapping() const {
  if (!current || !items) co_return yaml::Mapping{};
  const PrfItem* item = current_item();
  if (item == nullptr) co_return Error(fmt::format("failed to find the current profile \"uid:{}\"", current->view()));
  if (!item->file) co_return Error("failed to get the file field");
  QN_CO_TRY(std::filesystem::path path, profiles::profile_file_path(item->file->view()));
  auto decode = [](std::string_view text) { return record::from_yaml_text<yaml::Mapping>(text); };
  co_return co_await help::read_yaml<yaml::Mapping>(std::move(path), decode);
}
