#include "feat/subscription/refresh.hpp"

#include <fmt/format.h>

#include "brookwend/span.hpp"
#include "config/config.hpp"
#include "config/profiles/file_name.hpp"
#include "config/profiles/store.hpp"
#include "core/notify/send_notice.hpp"
#include "feat/subscription/fetch_ladder.hpp"
#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/mask_url.hpp"
#include "utils/uid.hpp"

namespace subscription {
namespace {

constexpr std::string_view kLogModule = "app_lib::feat::subscription";

std::string display_name(const IProfiles& list, std::string_view uid) {
  Result<const PrfItem*> item = list.get_item(uid);
  if (item.ok() && (*item)->name) return (*item)->name->str();
  return "UnKnown Profile";
}

// The item is still the remote subscription of `url`.
Status check_source(const PrfItem& item, std::string_view url) {
  if (!item.has_type(prf_type::kRemote) || !item.url || item.url->view() != url) {
    return Error(std::string(kSourceChangedText));
  }
  return Status{};
}

PrfItem* find_item(IProfiles& list, std::string_view uid) {
  if (!list.items) return nullptr;
  for (PrfItem& item : *list.items) {
    if (item.has_uid(uid)) return &item;
  }
  return nullptr;
}

runtime::Task<Status> store_refresh(IProfiles& list, const std::string& uid, const std::string& url,
                                    const prfitem::RemoteParts& parts) {
  PrfItem* item = find_item(list, uid);
  if (!item) co_return profile_lookup_error(uid);
  QN_CO_CHECK(check_source(*item, url));
  item->extra = parts.extra;
  item->updated = parts.updated;
  item->home = parts.home;
  item->option = PrfOption::merge_options(item->option, parts.option);
  if (!item->file) item->file = TriStr(help::get_uid("R") + ".yaml");
  QN_CO_TRY(std::filesystem::path path, profiles::profile_file_path(item->file->view()));
  Status written = co_await help::atomic_write_file(path, std::nullopt, parts.file_data);
  if (!written.ok()) {
    co_return std::move(written).error().context(fmt::format("failed to write to file \"{}\"", path.string()));
  }
  co_return Status{};
}

}  // namespace

runtime::Task<Status> perform_profile_update(std::string uid, std::string url, std::optional<PrfOption> item_option,
                                             std::optional<PrfOption> option, bool manual) {
  brookwend::Span span("perform_profile_update", kLogModule, logging::Level::Info);
  span.record("uid", uid);
  std::optional<PrfOption> merged = PrfOption::merge_options(item_option, option);
  ProfilesLayer layer = co_await Config::profiles();
  const std::string name = display_name(*layer.latest(), uid);

  Result<LadderResult> fetched = co_await fetch_ladder(url, merged, span);
  if (!fetched.ok()) {
    std::string text = help::mask_urls_in_text(fetched.error().message());
    if (manual) notify::send_notice("update_failed_even_with_clash", fmt::format("{} - {}", name, text));
    co_return Error(std::move(text));
  }
  {
    const ProfilesLayer::Snapshot latest = layer.latest();
    QN_CO_TRY(const PrfItem* current, latest->get_item(uid));
    QN_CO_CHECK(check_source(*current, url));
  }
  const FetchStrategy strategy = fetched->strategy;
  QN_CO_TRY(prfitem::RemoteParts parts,
            co_await PrfItem::new_with_companions(layer, std::move(fetched->value), std::move(merged)));
  auto store = [uid, url, parts = std::move(parts)](IProfiles& list) -> runtime::Task<Status> {
    return store_refresh(list, uid, url, parts);
  };
  QN_CO_CHECK(co_await profiles::modify_and_save(layer, std::move(store)));
  if (strategy != FetchStrategy::Configured) notify::send_notice("update_with_clash_proxy", name);
  co_return Status{};
}

}  // namespace subscription
