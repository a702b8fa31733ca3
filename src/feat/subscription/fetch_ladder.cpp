#include "feat/subscription/fetch_ladder.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "brookwend/duration_text.hpp"
#include "feat/subscription/download.hpp"
#include "logging/log.hpp"
#include "utils/mask_url.hpp"

namespace subscription {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::subscription";
using logging::LogCategory;

struct StrategyTexts {
  std::string_view success;
  std::string_view failure;
  std::string_view elapsed_field;
};

StrategyTexts texts_of(FetchStrategy strategy) {
  switch (strategy) {
    case FetchStrategy::Clash:
      return {"[订阅更新] 使用 Clash代理 更新订阅配置成功", "[订阅更新] Clash代理更新失败: {}，尝试使用系统代理更新",
              "clash_elapsed"};
    case FetchStrategy::System:
      return {"[订阅更新] 使用 系统代理 更新订阅配置成功", "[订阅更新] 系统代理更新失败: {}，所有重试均已失败",
              "system_elapsed"};
    case FetchStrategy::Configured:
      break;
  }
  return {"[订阅更新] 更新订阅配置成功", "[订阅更新] 直接更新失败: {}，尝试使用Clash代理更新", "configured_elapsed"};
}

DownloadProxy route_of(FetchStrategy strategy, DownloadProxy configured) {
  switch (strategy) {
    case FetchStrategy::Clash:
      return {DownloadProxy::ThroughCore};
    case FetchStrategy::System:
      return {DownloadProxy::ThroughSystem};
    case FetchStrategy::Configured:
      break;
  }
  return configured;
}

}  // namespace

std::string_view strategy_label(FetchStrategy strategy) {
  switch (strategy) {
    case FetchStrategy::Clash:
      return "clash";
    case FetchStrategy::System:
      return "system";
    case FetchStrategy::Configured:
      break;
  }
  return "configured";
}

runtime::Task<Result<prfitem::FetchedProfile>> fetch_with_fallback(std::string url, std::optional<PrfOption> options,
                                                                   FetchStrategy strategy, DownloadProxy configured,
                                                                   brookwend::Span& span) {
  const StrategyTexts texts = texts_of(strategy);
  span.record("strategy", std::string(strategy_label(strategy)));
  const auto started = std::chrono::steady_clock::now();
  Result<prfitem::FetchedProfile> fetched =
      co_await from_url(std::move(url), std::move(options), route_of(strategy, configured));
  span.record(texts.elapsed_field, brookwend::duration_text(std::chrono::steady_clock::now() - started));
  if (fetched.ok()) {
    QN_LOG_INFO(LogCategory::Config, "{}", texts.success);
  } else if (logging::enabled(logging::Level::Warn)) {
    const std::string shown = help::mask_urls_in_text(fmt::format("{:#}", fetched.error()));
    QN_LOG_WARN(LogCategory::Config, "{}", fmt::format(fmt::runtime(texts.failure), shown));
  }
  co_return fetched;
}

runtime::Task<Result<LadderResult>> fetch_ladder(std::string url, std::optional<PrfOption> options,
                                                 brookwend::Span& span) {
  const DownloadProxy configured = DownloadProxy::from_option(options);
  auto attempt = [url = std::move(url), options = std::move(options), configured,
                  &span](const FetchStrategy& strategy) -> runtime::Task<Result<prfitem::FetchedProfile>> {
    return fetch_with_fallback(url, options, strategy, configured, span);
  };
  std::vector<FetchStrategy> fallbacks{FetchStrategy::Clash, FetchStrategy::System};
  co_return co_await task::try_strategies(FetchStrategy::Configured, std::move(fallbacks), std::move(attempt));
}

}  // namespace subscription
