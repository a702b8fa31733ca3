#include "config/profiles/prfitem.hpp"

#include <chrono>
#include <string>

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "config/profiles/file_name.hpp"
#include "config/profiles/remote_item.hpp"
#include "config/profiles/store.hpp"
#include "config/profiles/templates.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/read_file.hpp"
#include "utils/uid.hpp"

namespace {

std::uint64_t now_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

PrfItem new_item(std::string uid, std::string_view type, std::string_view extension, std::string_view text) {
  PrfItem item;
  item.file = uid + std::string(extension);
  item.uid = std::move(uid);
  item.itype = type;
  item.updated = now_seconds();
  item.file_data = std::string(text);
  return item;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

runtime::Task<Result<PrfItem>> create_local(ProfilesLayer layer, PrfItem input, std::optional<std::string> file_text) {
  std::string uid = help::get_uid("L");
  QN_CO_TRY(PrfOption option, co_await prfitem::create_companion_items(layer, std::move(input.option)));
  PrfItem item = new_item(std::move(uid), prf_type::kLocal, ".yaml", prfitem::templates::kLocalProfile);
  item.name = input.name ? std::move(input.name) : TriStr("Local File");
  item.desc = input.desc ? std::move(input.desc) : TriStr();
  if (file_text) item.file_data = std::move(file_text);
  item.option = std::move(option);
  co_return item;
}

// One download by the route of the given option; nothing is made before it
// succeeds.
runtime::Task<Result<PrfItem>> create_remote(ProfilesLayer layer, PrfItem input,
                                             prfitem::SubscriptionDownload download) {
  if (!input.url) co_return Error("url should not be null");
  const DownloadProxy proxy = DownloadProxy::from_option(input.option);
  QN_CO_TRY(prfitem::FetchedProfile fetched, co_await download(input.url->str(), input.option, proxy));
  PrfItem item = new_item(help::get_uid("R"), prf_type::kRemote, ".yaml", {});
  if (input.name) {
    item.name = std::move(input.name);
  } else {
    item.name = fetched.file_name ? TriStr(*fetched.file_name) : TriStr("Remote File");
  }
  item.desc = std::move(input.desc);
  item.url = TriStr(fetched.url);
  QN_CO_TRY(prfitem::RemoteParts parts,
            co_await PrfItem::new_with_companions(std::move(layer), std::move(fetched), std::move(input.option)));
  item.extra = parts.extra;
  item.home = std::move(parts.home);
  item.option = std::move(parts.option);
  item.updated = parts.updated;
  item.file_data = std::move(parts.file_data);
  co_return item;
}

}  // namespace

PrfItem PrfItem::from_template(std::string_view prefix, std::string_view type, std::string_view text) {
  return new_item(help::get_uid(prefix), type, ".yaml", text);
}

PrfItem PrfItem::from_merge(std::optional<TriStr> uid) {
  if (uid) return new_item(uid->str(), prf_type::kMerge, ".yaml", prfitem::templates::kMergeFull);
  return new_item(help::get_uid("m"), prf_type::kMerge, ".yaml", prfitem::templates::kMergeEmpty);
}

PrfItem PrfItem::from_script(std::optional<TriStr> uid) {
  std::string id = uid ? uid->str() : help::get_uid("s");
  return new_item(std::move(id), prf_type::kScript, ".js", prfitem::templates::kScript);
}

runtime::Task<Result<PrfItem>> PrfItem::from_create(ProfilesLayer layer, PrfItem input,
                                                    std::optional<std::string> file_text,
                                                    prfitem::SubscriptionDownload download) {
  if (!input.itype) co_return Error("type should not be null");
  if (input.has_type(prf_type::kLocal)) {
    co_return co_await create_local(std::move(layer), std::move(input), std::move(file_text));
  }
  if (input.has_type(prf_type::kRemote)) {
    co_return co_await create_remote(std::move(layer), std::move(input), std::move(download));
  }
  co_return Error(fmt::format("invalid profile item type \"{}\"", input.itype->view()));
}

runtime::Task<Result<prfitem::RemoteParts>> PrfItem::new_with_companions(ProfilesLayer layer,
                                                                         prfitem::FetchedProfile fetched,
                                                                         std::optional<PrfOption> option) {
  const bool auto_update_off = option && option->allow_auto_update == false;
  QN_CO_TRY(PrfOption companions, co_await prfitem::create_companion_items(std::move(layer), std::move(option)));
  if (!companions.update_interval) companions.update_interval = fetched.update_interval;
  companions.allow_auto_update = !auto_update_off;
  prfitem::RemoteParts parts;
  parts.extra = fetched.extra;
  if (fetched.home) parts.home = TriStr(*fetched.home);
  parts.option = std::move(companions);
  parts.updated = now_seconds();
  parts.file_data = std::move(fetched.text);
  co_return parts;
}

runtime::Task<Result<std::string>> PrfItem::read_file(std::optional<TriStr> file) {
  if (!file) co_return Error("could not find the file");
  QN_CO_TRY(std::filesystem::path path, profiles::profile_file_path(file->view()));
  auto read = [path] { return help::read_file(path); };
  Result<std::string> text = co_await runtime::spawn_blocking(std::move(read));
  if (text.ok() && !brookwend::is_valid_utf8(*text)) text = Error("stream did not contain valid UTF-8");
  if (!text.ok())
    co_return std::move(text).error().context(fmt::format("failed to read the file \"{}\"", path.string()));
  co_return std::move(text).value();
}

DownloadProxy DownloadProxy::from_option(const std::optional<PrfOption>& option) {
  if (!option) return {Direct};
  if (option->self_proxy == true) return {ThroughCore};
  if (option->with_proxy == true) return {ThroughSystem};
  return {Direct};
}

namespace prfitem {

runtime::Task<Result<PrfOption>> create_companion_items(ProfilesLayer layer, std::optional<PrfOption> option) {
  PrfOption companions;
  if (option) {
    companions.update_interval = option->update_interval;
    companions.merge = option->merge;
    companions.script = option->script;
    companions.rules = option->rules;
    companions.proxies = option->proxies;
    companions.groups = option->groups;
  }
  struct Companion {
    std::optional<TriStr> PrfOption::*uid;
    PrfItem (*make)();
  };
  static constexpr Companion kCompanions[] = {
      {&PrfOption::merge, [] { return PrfItem::from_merge(std::nullopt); }},
      {&PrfOption::script, [] { return PrfItem::from_script(std::nullopt); }},
      {&PrfOption::rules, [] { return PrfItem::from_template("r", prf_type::kRules, templates::kRules); }},
      {&PrfOption::proxies, [] { return PrfItem::from_template("p", prf_type::kProxies, templates::kProxies); }},
      {&PrfOption::groups, [] { return PrfItem::from_template("g", prf_type::kGroups, templates::kGroups); }},
  };
  for (const Companion& companion : kCompanions) {
    if (companions.*companion.uid) continue;
    PrfItem item = companion.make();
    QN_CO_TRY(TriStr uid, co_await append_companion_item(layer, std::move(item)));
    companions.*companion.uid = std::move(uid);
  }
  co_return companions;
}

runtime::Task<Result<TriStr>> append_companion_item(ProfilesLayer layer, PrfItem item) {
  QN_CO_CHECK(co_await profiles::append_item_locked(std::move(layer), item));
  if (!item.uid) co_return Error("appended companion item has no uid");
  co_return *item.uid;
}

bool is_web_page_address(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(trim(text));
  if (!url) return false;
  const boost::urls::scheme scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  return url->has_authority() && !url->encoded_host().empty();
}

}  // namespace prfitem
