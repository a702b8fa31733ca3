// save_profile_file: the editor's text becomes an item's file; the file is
// checked and, when it feeds the running configuration, applied. A file the
// check or the core refuses is put back as it was.
#include <filesystem>
#include <variant>

#include <fmt/format.h>

#include "cmd/bodies.hpp"
#include "cmd/command_failure.hpp"
#include "cmd/profile/outcome_reply.hpp"
#include "config/config.hpp"
#include "config/current_profile.hpp"
#include "config/profiles/file_name.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/validate/file_check.hpp"
#include "core/validate/notify_outcome.hpp"
#include "feat/backup/auto_backup.hpp"
#include "ipc/builtin_types.hpp"
#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"

namespace cmd::save_profile {
namespace {

constexpr std::string_view kLogModule = "app_lib::cmd::save_profile";
using cmd::validate::FileKind;
using logging::LogCategory;
using ::validate::ValidationOutcome;

using SaveResult = std::variant<ValidationOutcome, CommandFailure>;

// The file as it was before the call.
struct Previous {
  std::string text;
  // Decides the roll-back: true writes `text` back, false deletes the file the save created.
  bool existed = false;
};

// What the save is about, from one view of the list.
struct Target {
  std::filesystem::path path;
  // Tells the checker to treat the file as a merge item.
  bool merge = false;
  // True for items of the script type and also for items whose file name ends in ".js".
  bool script = false;
  // Whether the item feeds the running configuration, so that a valid file must also be applied.
  bool runtime = false;
  std::optional<auto_backup::AutoBackupTrigger> backup;  // what the save tells the automatic backups
};

// Gives nullopt when the file is back as it was, otherwise the failure to report. The arguments
// are taken by value, so they live in the coroutine while the write is awaited.
runtime::Task<std::optional<CommandFailure>> roll_back_file(std::filesystem::path path, Previous previous) {
  if (previous.existed) {
    Status written = co_await help::atomic_write_file(path, std::nullopt, std::move(previous.text));
    if (!written.ok()) co_return CommandFailure::from_general_error(written.error());
    co_return std::nullopt;
  }
  std::error_code ec;
  // The error_code form does not throw, and a file that is already gone is not an error.
  std::filesystem::remove(path, ec);
  if (ec) co_return CommandFailure::from_display(ec.message());
  co_return std::nullopt;
}

// Puts the file back, then reports the refusal, or the roll-back's failure.
runtime::Task<SaveResult> refuse(const Target& target, Previous previous, ValidationOutcome outcome, FileKind kind,
                                 std::string_view label) {
  std::optional<CommandFailure> rolled_back = co_await roll_back_file(target.path, std::move(previous));
  // If the file cannot be put back, that failure replaces the refusal and no notice is sent, since
  // the notice would suggest that the old file is in place.
  if (rolled_back) co_return *rolled_back;
  cmd::validate::notify_outcome(outcome, kind, label);
  co_return outcome;
}

// For errors rather than refusals: the check or the update could not be carried out. Unlike refuse
// it sends no notice; the error goes back as the command's failure.
runtime::Task<SaveResult> fail(const Target& target, Previous previous, const Error& error) {
  std::optional<CommandFailure> rolled_back = co_await roll_back_file(target.path, std::move(previous));
  if (rolled_back) co_return *rolled_back;
  co_return CommandFailure::from_general_error(error);
}

// Expects the new text to be on disk already, with `previous` holding the old state. There are two
// stages, the check of the file and then the update of the running configuration, and each failed
// stage ends in refuse or fail, which put the file back.
runtime::Task<SaveResult> validate_saved_file(Target target, Previous previous) {
  // Script is tested first, so an item that is both script and merge is reported as a script.
  // These two values only shape the notice.
  const FileKind kind = target.script ? FileKind::Script : target.merge ? FileKind::Merge : FileKind::Yaml;
  const std::string_view label = target.script ? "脚本文件" : target.merge ? "合并配置文件" : "YAML配置文件";
  Result<ValidationOutcome> checked = co_await ::validate::validate_config_file(target.path.string(), target.merge);
  if (!checked.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "[cmd配置save] 验证过程发生错误: {:#}", checked.error());
    co_return co_await fail(target, std::move(previous), checked.error());
  }
  if (!checked->is_valid()) {
    QN_LOG_WARN(LogCategory::Config, "[cmd配置save] 文件验证失败: {}", checked->text());
    co_return co_await refuse(target, std::move(previous), std::move(*checked), kind, label);
  }
  // An item outside the running configuration is finished once its file has passed the check.
  if (!target.runtime) co_return ValidationOutcome::valid();

  QN_LOG_INFO(LogCategory::Config, "[cmd配置save] 保存项影响当前运行时配置，开始统一应用");
  Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config_with_force(true);
  if (!update.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "[cmd配置save] 运行时配置应用错误: {:#}", update.error());
    co_return co_await fail(target, std::move(previous), update.error());
  }
  if (!update->outcome.is_valid()) {
    QN_LOG_WARN(LogCategory::Config, "[cmd配置save] 运行时配置应用失败: {}", update->outcome.text());
    // What was refused here is the built configuration, not the saved file, so the notice names
    // that and uses the YAML kind whatever the item's own kind is.
    co_return co_await refuse(target, std::move(previous), std::move(update->outcome), FileKind::Yaml, "运行时配置");
  }
  // Reached only after the new configuration was accepted, so a refused save causes no refresh.
  announce::request_refresh(announce::RefreshKind::ClashConfig);
  co_return ValidationOutcome::valid();
}

// Gathers all that the save needs from the list in one go, so the list can be released before the
// slow work. An unknown uid, an item without a file and a path that cannot be formed are errors,
// found before anything is written.
Result<Target> target_of(const IProfiles& list, std::string_view uid) {
  QN_TRY(const PrfItem* item, list.get_item(uid));
  if (!item->file) return Error("file field is null");
  Target target;
  target.merge = item->has_type(prf_type::kMerge);
  target.script = item->has_type(prf_type::kScript) || item->file->view().ends_with(".js");
  target.runtime = profiles::is_current_or_companion(list, uid);
  // Only the items with exactly these two uids tell the automatic backups; for any other item
  // `backup` stays empty.
  if (uid == "Merge") target.backup = auto_backup::AutoBackupTrigger::GlobalMerge;
  if (uid == "Script") target.backup = auto_backup::AutoBackupTrigger::GlobalScript;
  QN_TRY(target.path, profiles::profile_file_path(item->file->view()));
  return target;
}

// A refused file is still a resolved answer that carries the outcome; only a CommandFailure
// rejects the call.
ipc::Answer reply(const SaveResult& result) {
  if (const auto* failure = std::get_if<CommandFailure>(&result)) return ipc::reject_with(*failure);
  return profile::outcome_answer(std::get<ValidationOutcome>(result));
}

// The order matters: resolve the item, keep the old text, write the new one, then check it. The
// old state must be complete before the write, because the roll-back has nothing else to restore
// from.
runtime::Task<ipc::Answer> save_profile_file(const ipc::CallArgs& args) {
  Result<std::string> uid = args.value<std::string>("index");
  if (!uid.ok()) co_return ipc::reject_with(uid.error().message());
  Result<std::optional<std::string>> file_data = args.optional<std::string>("fileData");
  if (!file_data.ok()) co_return ipc::reject_with(file_data.error().message());
  // Without text there is nothing to save, so the call answers valid before the uid is even looked
  // up.
  if (!*file_data) co_return profile::outcome_answer(ValidationOutcome::valid());

  ProfilesLayer::Snapshot list = (co_await Config::profiles()).latest();
  Result<Target> target = target_of(*list, *uid);
  if (!target.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(target.error()));
  // value() cannot fail here, as target_of has just found the same uid in the same snapshot. The
  // file name is copied because the list is released on the next line.
  std::optional<TriStr> file = list->get_item(*uid).value()->file;
  list.reset();

  std::error_code ec;
  Previous previous;
  previous.existed = std::filesystem::exists(target->path, ec);
  // If it cannot be told whether the file exists, the save stops, since the roll-back would not
  // know whether to restore or delete.
  if (ec) {
    co_return ipc::reject_with(CommandFailure::from_display(
        fmt::format("failed to check profile file \"{}\": {}", target->path.string(), ec.message())));
  }
  if (previous.existed) {
    // An unreadable old file stops the save while the disk is still unchanged.
    Result<std::string> text = co_await PrfItem::read_file(file);
    if (!text.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(text.error()));
    previous.text = std::move(text).value();
  }
  Status written = co_await help::atomic_write_file(target->path, std::nullopt, std::move(**file_data));
  if (!written.ok()) co_return ipc::reject_with(CommandFailure::from_general_error(written.error()));

  // Copied out first, because the target is moved into the next call.
  const std::optional<auto_backup::AutoBackupTrigger> backup = target->backup;
  SaveResult result = co_await validate_saved_file(std::move(target).value(), std::move(previous));
  const auto* outcome = std::get_if<ValidationOutcome>(&result);
  // The backups hear only of a save that was kept: a failure or a refused outcome has already been
  // rolled back or reported.
  if (outcome && outcome->is_valid() && backup) auto_backup::notify_change(*backup);
  co_return reply(result);
}

}  // namespace

}  // namespace cmd::save_profile

namespace cmd::profile {

void add_save_profile_file(BodyMap& bodies) {
  bodies.emplace(
      "save_profile_file",
      ipc::CommandBody{
          ipc::TaskBody(&save_profile::save_profile_file), [](declare::TypeRegistry& r) {
            // The two arguments are the item's uid, which is required, and the text, which may be
            // null.
            return ipc::SignatureTypes{{ipc::text_of(r), declare::nullable(ipc::text_of(r))}, outcome_or_failure(r)};
          }});
}

}  // namespace cmd::profile
