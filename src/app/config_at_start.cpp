/*
 * Readies the profile list and the core's runtime configuration while the client starts.
 * prepare_runtime_at_start settles the mixed port first and, unless that step reports a move, has
 * the configuration generated, written and checked by the core. A failure in any of these stages
 * leads through fall_back to the default configuration and a notice. After that the runtime draft
 * is applied and the DNS override state synced.
 */
#include <fmt/format.h>

#include "app/pipeline.hpp"
#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "config/unreadable_file.hpp"
#include "core/notify/handle.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/lifecycle/mixed_port_fallback.hpp"
#include "core/manager/runtime_file.hpp"
#include "core/validate/core_check.hpp"
#include "enhance/dns_sync.hpp"
#include "enhance/runtime_generation.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "utils/dirs.hpp"

namespace resolve {
namespace {

using logging::LogCategory;
constexpr std::string_view kLogModule = "app_lib::config";

struct Notice {
  std::string status;
  std::string message;
};

// Whether the user's config.yaml may be what failed: generation or the core
// refused the configuration built on it.
enum class TemplateSuspect { Yes, No };

void send_notice(const Notice& notice) {
  handle::Handle::global().emit_event(handle::NoticeMessage{notice.status, notice.message});
}

// The client's default configuration in place of the generated one; the
// notice goes out once the file is written. A config.yaml that may be at
// fault stays in place (the user's to mend) with a copy kept aside once.
runtime::Task<Result<Notice>> fall_back(Notice notice, TemplateSuspect suspect) {
  if (suspect == TemplateSuspect::Yes) {
    // If the path cannot be found, the copy is skipped and the fallback goes on.
    if (Result<std::filesystem::path> path = dirs::clash_path(); path.ok()) co_await config::keep_rejected_copy(*path);
  }
  // When even the default cannot be written, the error goes to the caller and no notice is
  // returned.
  QN_CO_CHECK(co_await manager::CoreManager::global().prepare_runtime_file(notice.message, notice.status));
  co_return notice;
}

// For failures after generation succeeded: the user's config.yaml is not suspected, and the reason
// goes to the log while the notice stays without text.
runtime::Task<Result<std::optional<Notice>>> runtime_file_failed(Error failure) {
  QN_LOG_WARN(LogCategory::Config, "生成配置文件失败，使用默认配置: {}", failure);
  Notice fallback{"config_validate::error", ""};
  QN_CO_TRY(Notice notice, co_await fall_back(std::move(fallback), TemplateSuspect::No));
  co_return std::optional<Notice>(std::move(notice));
}

// Has three results: an empty optional when the core accepts the configuration, a notice when the
// default took its place, and an error when the default could not be put in place either.
runtime::Task<Result<std::optional<Notice>>> generate_and_validate_runtime() {
  Status generated = co_await runtime_gen::generate();
  if (!generated.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "生成运行时配置失败: {}", generated.error());
    Notice fallback{"config_validate::boot_error", generated.error().message()};
    QN_CO_TRY(Notice notice, co_await fall_back(std::move(fallback), TemplateSuspect::Yes));
    co_return std::optional<Notice>(std::move(notice));
  }
  QN_LOG_DEBUG(LogCategory::Config, "生成运行时配置成功");
  Result<std::shared_ptr<const std::string>> text = co_await runtime_file::generate_file_snapshot();
  if (!text.ok()) {
    Error missing("no runtime configuration");
    co_return co_await runtime_file_failed(std::move(missing));
  }
  // The check needs only the text: it runs while the runtime file is
  // written, and its verdict counts once the file is there.
  QN_LOG_DEBUG(LogCategory::Config, "开始验证配置");
  // The check gets its own copy of the text, so it shares nothing with the write running beside
  // it.
  auto checking = runtime::spawn_owned(validate::check_config_with_core(std::string(**text)));
  Result<std::filesystem::path> written = co_await runtime_file::write_runtime_file(*text);
  // Joined before the write's result is looked at, so the check has ended before any fallback
  // begins.
  Result<Result<validate::ValidationOutcome>> joined = co_await checking.join();
  if (!written.ok()) {
    Error failure = std::move(written).error();
    co_return co_await runtime_file_failed(std::move(failure));
  }
  // Folds two layers into one: a task that could not be joined counts like a check that could not
  // run.
  Result<validate::ValidationOutcome> checked =
      joined.ok() ? std::move(joined).value() : Result<validate::ValidationOutcome>(std::move(joined).error());
  // The check itself broke down, which says nothing about the configuration, hence
  // TemplateSuspect::No.
  if (!checked.ok()) {
    QN_LOG_WARN(LogCategory::Config, "验证过程执行失败: {:#}", checked.error());
    Notice fallback{"config_validate::process_terminated", ""};
    QN_CO_TRY(Notice notice, co_await fall_back(std::move(fallback), TemplateSuspect::No));
    co_return std::optional<Notice>(std::move(notice));
  }
  if (checked->is_valid()) {
    QN_LOG_DEBUG(LogCategory::Config, "配置验证成功");
    co_return std::optional<Notice>();
  }
  // Here the core did run and refused the text, so its reason goes into the notice and config.yaml
  // is suspected.
  std::string reason = checked->text();
  QN_LOG_WARN(LogCategory::Config, "[首次启动] 配置验证未通过，使用默认最小配置启动: {}", reason);
  Notice fallback{"config_validate::boot_error", reason};
  QN_CO_TRY(Notice notice, co_await fall_back(std::move(fallback), TemplateSuspect::Yes));
  co_return std::optional<Notice>(std::move(notice));
}

// Looks for each item separately, so a list that lacks just one gets just that one and running it
// again adds nothing.
runtime::Task<Status> append_missing(IProfiles& list) {
  if (!list.get_item("Merge").ok()) {
    PrfItem merge = PrfItem::from_merge(TriStr("Merge"));
    QN_CO_CHECK(co_await list.append_item(merge));
  }
  if (!list.get_item("Script").ok()) {
    PrfItem script = PrfItem::from_script(TriStr("Script"));
    QN_CO_CHECK(co_await list.append_item(script));
  }
  co_return Status{};
}

}  // namespace

runtime::Task<Status> init_profile_defaults() {
  Draft<IProfiles> layer = co_await Config::profiles();
  // An absent list is not an empty one: adding defaults and saving would overwrite profiles that
  // merely failed to load.
  if (!layer.latest()->items) {
    QN_LOG_WARN(LogCategory::Config, "Profile items 无法加载，跳过默认项初始化以保留现有配置文件");
    co_return Status{};
  }
  {
    auto latest = layer.latest();
    // Saves a rewrite when both items exist. append_missing looks again, because the list may
    // change between this look and the save.
    if (latest->get_item("Merge").ok() && latest->get_item("Script").ok()) co_return Status{};
  }
  profiles::ProfilesChange change = &append_missing;
  co_return co_await profiles::modify_and_save(std::move(change));
}

runtime::Task<Status> prepare_runtime_at_start() {
  Result<bool> moved = co_await port::resolve_mixed_port_fallback();
  if (!moved.ok()) {
    // Recorded for later as well as returned, and startup of the configuration ends here.
    port::set_mixed_port_fallback_error(moved.error());
    co_return std::move(moved).error();
  }
  if (!*moved) {
    QN_CO_TRY(std::optional<Notice> notice, co_await generate_and_validate_runtime());
    if (notice) {
      // The whole function waits with the notice, so on this path the draft is applied about two
      // seconds later.
      co_await runtime::sleep(std::chrono::seconds(2));
      send_notice(*notice);
    }
  }
  Draft<IRuntime> runtime_layer = co_await Config::runtime();
  // Runs on both paths, whether the configuration was built here or the port step reported a move.
  runtime_layer.apply();
  // The build may have switched a profile's DNS override off; the settings
  // and the page learn of it before the core starts.
  Status synced = co_await dns::sync_override_state();
  // A failed sync is only logged; the configuration is already applied and the start goes on.
  if (!synced.ok()) QN_LOG_FAILURE(LogCategory::Config, synced.error());
  co_return Status{};
}

runtime::Task<void> verify_runtime_at_start() {
  // Hides the file-wide module name, so this function logs under another one.
  constexpr std::string_view kLogModule = "app_lib::utils::resolve";
  // Nothing is returned, so the log is the one place where a failure shows.
  Status ensured = co_await runtime_gen::ensure_runtime_config();
  if (!ensured.ok()) QN_LOG_ERROR(LogCategory::Setup, "Config init verification failed: {:#}", ensured.error());
}

}  // namespace resolve
