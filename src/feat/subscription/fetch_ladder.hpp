#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brookwend/span.hpp"
#include "config/profiles/prfitem.hpp"
#include "config/profiles/remote_item.hpp"
#include "error/result.hpp"
#include "runtime/task.hpp"
#include "task/try_strategies.hpp"

// The download of an existing subscription: the route its options choose,
// then the core's proxy port, then the operating system's proxy.
namespace subscription {

enum class FetchStrategy : std::uint8_t { Configured, Clash, System };
// "configured", "clash", "system"
std::string_view strategy_label(FetchStrategy strategy);

using LadderResult = task::StrategySuccess<prfitem::FetchedProfile, FetchStrategy>;

// One download by the strategy's route (`configured` is used only by the
// configured strategy), its success or failure logged, its label as the
// span's `strategy` and its duration as the strategy's `*_elapsed` field.
runtime::Task<Result<prfitem::FetchedProfile>> fetch_with_fallback(std::string url, std::optional<PrfOption> options,
                                                                   FetchStrategy strategy, DownloadProxy configured,
                                                                   brookwend::Span& span);
// The three routes in order until one succeeds, recorded on the caller's
// span; on failure the last route's error, unmasked.
runtime::Task<Result<LadderResult>> fetch_ladder(std::string url, std::optional<PrfOption> options,
                                                 brookwend::Span& span);

}  // namespace subscription
