/*
 * Refreshes one subscription profile and then brings the core up to date with it. update_profile
 * asks eligibility first, which gives a URL to fetch, nothing for a skip, or an error that ends
 * the update. After the fetch it reads the list again to decide whether the core is involved, and
 * turns the core's answer into success, a quiet skip or a reported failure.
 */
#include "feat/subscription/update_profile.hpp"

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/send_notice.hpp"
#include "feat/subscription/refresh.hpp"
#include "logging/log.hpp"
#include "utils/mask_url.hpp"

namespace subscription {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::subscription";
using logging::LogCategory;

// Holds copies, so the fetch does not lean on the list it was read from.
struct Eligible {
  std::string url;
  std::optional<PrfOption> option;
};

// The item's URL and option when it is to be fetched; nothing when it is
// skipped.
Result<std::optional<Eligible>> eligibility(const IProfiles& list, std::string_view uid, bool manual) {
  QN_TRY(const PrfItem* item, list.get_item(uid));
  if (!item->has_type(prf_type::kRemote)) {
    QN_LOG_INFO(LogCategory::Config, "[订阅更新] 不是远程订阅，跳过更新");
    return std::optional<Eligible>();
  }
  // A missing URL is an error and not a skip, so the core is not reached.
  if (!item->url) {
    QN_LOG_WARN(LogCategory::Config, "[订阅更新] 缺少URL，无法更新");
    return Error("failed to get the profile item url");
  }
  // Only an explicit false stops the timer; an unset flag lets the update go on.
  if (!manual && item->option && item->option->allow_auto_update == false) {
    QN_LOG_INFO(LogCategory::Config, "[订阅更新] 禁止自动更新，跳过更新");
    return std::optional<Eligible>();
  }
  QN_LOG_INFO(LogCategory::Config, "[订阅更新] 远程订阅，URL: {}", help::mask_url(item->url->view()));
  return std::optional<Eligible>(Eligible{item->url->str(), item->option});
}

// URLs are masked first, because the same text goes to the log, the notice and the caller.
Error update_failure(std::string text, bool refreshed) {
  text = help::mask_urls_in_text(text);
  if (refreshed) text = "订阅已保存，但未能确认已应用到内核: " + text;
  QN_LOG_ERROR(LogCategory::Config, "[订阅更新] 更新失败: {}", text);
  notify::send_notice("update_failed", text);
  return Error(std::move(text));
}

}  // namespace

runtime::Task<Status> update_profile(std::string uid, std::optional<PrfOption> option, bool manual) {
  brookwend::Span span("update_profile", kLogModule, logging::Level::Info);
  ProfilesLayer layer = co_await Config::profiles();
  QN_CO_TRY(std::optional<Eligible> eligible, eligibility(*layer.latest(), uid, manual));
  bool refreshed = false;
  if (eligible) {
    QN_CO_CHECK(co_await perform_profile_update(uid, std::move(eligible->url), std::move(eligible->option),
                                                std::move(option), manual));
    refreshed = true;
  }
  // Read again because the list may have changed while the fetch was awaited.
  const ProfilesLayer::Snapshot latest = layer.latest();
  const bool is_current = latest->current && latest->current->view() == uid;
  if (!is_current && (refreshed || !manual)) co_return Status{};

  QN_LOG_DEBUG(LogCategory::Config, "[订阅更新] 更新内核配置");
  Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config_with_force(manual);
  if (!update.ok()) co_return update_failure(update.error().message(), refreshed);
  const validate::ValidationOutcome& outcome = update->outcome;
  if (outcome.is_valid()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
    co_return Status{};
  }
  // A skipped or busy core is no failure for the timer, but a manual caller is told.
  const bool passed_over = outcome.skipped_value() || outcome.is_busy();
  if (passed_over && !manual) {
    QN_LOG_INFO(LogCategory::Config, "[订阅更新] 本次配置刷新已跳过: {}", outcome.text());
    co_return Status{};
  }
  co_return update_failure(outcome.text(), refreshed);
}

}  // namespace subscription
