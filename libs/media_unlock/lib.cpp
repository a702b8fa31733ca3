/*
 * Runs the service probes and gathers their results. A check goes through check_with_timeout,
 * which puts the limit around check_service, the switch that picks the probe. run_all_checks
 * spawns each check as its own task with a watcher beside it, and the watchers send the outcomes
 * into one channel read by a single loop. While kinds remain, that loop starts another check for
 * each outcome it takes, so items are listed in order of completion, not of the table.
 */
#include "media_unlock/lib.hpp"

#include <optional>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "media_unlock/probes.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/timeout.hpp"

namespace media_unlock {
namespace {

constexpr std::string_view kLogModule = "tarnwell_media_unlock";
using logging::LogCategory;

struct Finished {
  Result<UnlockItem> item;
};

// Waits for one check task and reports how it ended; dropping the watcher
// drops (and so cancels) the check.
runtime::Task<void> watch(runtime::TaskHandle<UnlockItem> check, runtime::mpsc::Sender<Finished> done) {
  // An error from join() is sent on just like an item, because the loop in run_all_checks expects
  // one message for each check it started.
  Result<UnlockItem> item = co_await check.join();
  (void)done.send(Finished{std::move(item)});
}

}  // namespace

runtime::Task<UnlockItem> check_service(ServiceKind kind, std::shared_ptr<const CheckClient> client) {
  // The pointer is a by-value parameter, so it lives in this coroutine's frame and keeps the
  // client alive while the probe, which holds only a reference, is suspended.
  const CheckClient& c = *client;
  switch (kind) {
    case ServiceKind::BilibiliMainland:
      co_return co_await bilibili::check_bilibili(c, display_name(kind), bilibili::mainland_url(c.hosts()));
    case ServiceKind::BilibiliHkMoTw:
      co_return co_await bilibili::check_bilibili(c, display_name(kind), bilibili::hk_mo_tw_url(c.hosts()));
    case ServiceKind::ChatGptWeb:
      co_return co_await chatgpt::check_chatgpt(c);
    case ServiceKind::Claude:
      co_return co_await claude::check_claude(c);
    case ServiceKind::Gemini:
      co_return co_await gemini::check_gemini(c);
    case ServiceKind::MuseAi:
      co_return co_await muse::check_muse_ai(c);
    case ServiceKind::YoutubePremium:
      co_return co_await youtube::check_youtube_premium(c);
    case ServiceKind::BahamutAnime:
      co_return co_await bahamut::check_bahamut_anime(c);
    case ServiceKind::Netflix:
      co_return co_await netflix::check_netflix(c);
    case ServiceKind::DisneyPlus:
      co_return co_await disney_plus::check_disney_plus(c);
    case ServiceKind::PrimeVideo:
      co_return co_await prime_video::check_prime_video(c);
    case ServiceKind::Spotify:
      co_return co_await spotify::check_spotify(c);
    case ServiceKind::TikTok:
      co_return co_await tiktok::check_tiktok(c);
  }
  // Reached only when `kind` holds a value that is none of the enumerators, since each case above
  // returns.
  co_return UnlockItem::make(display_name(kind), "Failed", std::nullopt);
}

runtime::Task<UnlockItem> check_with_timeout(std::shared_ptr<const CheckClient> client, ServiceKind kind,
                                             std::chrono::milliseconds limit) {
  Result<UnlockItem> item = co_await runtime::timeout(limit, check_service(kind, std::move(client)));
  // A timeout becomes an ordinary item here, so a run over all services still lists the one that
  // ran out of time.
  if (!item.ok()) co_return UnlockItem::make(display_name(kind), "Failed", std::nullopt);
  co_return std::move(item).value();
}

runtime::Task<std::vector<UnlockItem>> run_all_checks(std::shared_ptr<const CheckClient> client, ResultCallback on_item,
                                                      std::chrono::milliseconds limit) {
  const runtime::RuntimeHandle runtime = runtime::RuntimeHandle::current();
  auto channel = runtime::mpsc::unbounded<Finished>();
  runtime::mpsc::Sender<Finished>& done = channel.first;
  runtime::mpsc::Receiver<Finished>& finished = channel.second;
  std::vector<runtime::TaskHandle<void>> watchers;
  std::size_t next = 0;
  std::size_t running = 0;
  // Indexes the table without a bounds test, so callers must check `next` against its size first.
  auto start_next = [&] {
    const ServiceKind kind = kServiceKinds[next++];
    auto check = runtime.spawn_owned(check_with_timeout(client, kind, limit));
    watchers.push_back(runtime.spawn_owned(watch(std::move(check), done)));
    ++running;
  };
  while (next < kServiceKinds.size() && running < kChecksInFlight) start_next();

  std::vector<UnlockItem> items;
  items.reserve(kServiceKinds.size());
  // Ends by the count of running checks, not by the channel closing, because this function keeps a
  // sender of its own in `channel`.
  while (running > 0) {
    std::optional<Finished> one = co_await finished.recv();
    if (!one) break;
    --running;
    if (one->item.ok()) {
      // The callback must come before the next line, which moves the item away into the list.
      on_item(*one->item);
      items.push_back(std::move(one->item).value());
    } else {
      // A check that ended in an error adds no item, so the returned list can be shorter than the
      // table.
      QN_LOG_ERROR(LogCategory::Network, "任务执行失败: {}", one->item.error());
    }
    // With 13 kinds and a limit of 4, four checks start up front and the other nine start here,
    // one per outcome.
    if (next < kServiceKinds.size()) start_next();
  }
  co_return items;
}

runtime::Task<Result<UnlockItem>> check_service_by_name(std::shared_ptr<const CheckClient> client, std::string name,
                                                        std::chrono::milliseconds limit) {
  std::optional<ServiceKind> kind = find_service_by_name(name);
  if (!kind) co_return Error(fmt::format("未知的流媒体检测项目: {}", name));
  co_return co_await check_with_timeout(std::move(client), *kind, limit);
}

}  // namespace media_unlock
