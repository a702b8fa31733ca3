/*
 * Takes a deep link from delivered text to a registered remote profile, and loads it into the core
 * when it became the first current one. The text is unwrapped and parsed, the subscription address
 * and name are picked from the query, the profile is downloaded, and then it is added to the list
 * and saved. Failures in the later steps are logged and noticed where they happen and end the
 * import quietly. Errors from unwrapping or parsing travel up to the entry point, which logs them.
 */
#include "app/deep_link.hpp"

#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "config/config.hpp"
#include "config/profiles/store.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/announce.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/send_notice.hpp"
#include "core/timer/timer.hpp"
#include "feat/subscription/download.hpp"
#include "json/decode.hpp"
#include "logging/log.hpp"
#include "text/ascii.hpp"
#include "text/percent.hpp"
#include "utils/mask_url.hpp"

namespace scheme {
namespace {

constexpr std::string_view kLogModule = "app_lib::utils::resolve::scheme";
using logging::LogCategory;

// An absolute URI needs a scheme, so "example.com/a" and a value with an encoded colon such as
// "https%3A%2F%2Fh" both fail. That failure is what sends a value on to percent-decoding.
bool is_absolute_url(std::string_view text) { return boost::urls::parse_absolute_uri(text).has_value(); }

// Decoded bytes need not be valid UTF-8, hence the lossy conversion. A "+" stays as it is, since
// it can be a real part of a URL.
std::string percent_decoded(std::string_view text) { return brookwend::lossy_utf8(text::percent_decode(text)); }

std::string form_decoded(std::string_view text) {
  return brookwend::lossy_utf8(text::percent_decode(text, text::PlusIsSpace::Yes));
}

// The first pair whose decoded key is "name" wins. "url=x&name=My+Sub" gives "My Sub", and a bare
// "name" without "=" gives an empty string, which differs from the nullopt for no such key.
std::optional<std::string> name_of(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    if (form_decoded(pair.substr(0, eq)) != "name") continue;
    return eq == std::string_view::npos ? std::string() : form_decoded(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// A url value that is no URL as it stands is taken as percent-encoded, at
// most twice.
std::string subscription_url_of(std::string_view raw) {
  // A value that already parses is kept whole, with any "&" parts behind it, because they can
  // belong to the subscription's own query.
  if (is_absolute_url(raw)) return std::string(raw);
  std::string_view candidate = raw;
  if (const std::size_t at = raw.find("&name="); at != std::string_view::npos) {
    const std::string_view before = raw.substr(0, at);
    if (before.find_first_of("&/?") == std::string_view::npos) candidate = before;
  }
  std::string once = percent_decoded(candidate);
  // Stops when decoding changed nothing or already produced a URL, so escapes that belong to that
  // URL are not decoded again.
  if (once == candidate || is_absolute_url(once)) return once;
  std::string twice = percent_decoded(once);
  return twice == once ? once : twice;
}

}  // namespace

std::optional<ImportRequest> parse_import_link(const boost::urls::url_view& link) {
  // URL schemes ignore case, so "Clash:" has to match too.
  const std::string scheme = text::lower_ascii(link.scheme());
  if (scheme != "clash" && scheme != "tarnwell" && scheme != "quenor") return std::nullopt;
  if (!link.has_query()) return std::nullopt;
  // The query stays encoded while it is split. Decoding first would turn an escaped "%26" inside
  // the address into a separator.
  const std::string_view query = link.encoded_query();
  std::string_view raw;
  // The key must open the query or follow "&", so "xurl=" doesn't match. The value runs to the end
  // of the query, while the name is searched in the whole query and may therefore stand before the
  // address.
  if (query.starts_with("url=")) {
    raw = query.substr(4);
  } else if (const std::size_t at = query.find("&url="); at != std::string_view::npos) {
    raw = query.substr(at + 5);
  } else {
    return std::nullopt;
  }
  return ImportRequest{subscription_url_of(brookwend::trim_unicode_space(raw)), name_of(query)};
}

runtime::Task<std::optional<PrfItem>> import_remote_profile(std::string url, std::optional<std::string> name) {
  PrfItem input;
  input.itype = prf_type::kRemote;
  input.url = TriStr(std::move(url));
  if (name) input.name = TriStr(std::move(*name));
  prfitem::SubscriptionDownload download = &subscription::from_url;
  Result<PrfItem> created = co_await PrfItem::from_create(std::move(input), std::nullopt, std::move(download));
  if (!created.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to parse profile from url: {}",
                 help::mask_urls_in_text(fmt::format("{:#}", created.error())));
    notify::send_notice("import_sub_url::error", created.error().message());
    co_return std::nullopt;
  }
  co_return std::move(created).value();
}

}  // namespace scheme

namespace resolve {
namespace {

using logging::LogCategory;

// Adds the item and saves the list; false when that failed (logged and
// noticed).
runtime::Task<bool> register_item(PrfItem& item) {
  constexpr std::string_view kLogModule = "app_lib::utils::resolve::scheme";
  ProfilesLayer layer = co_await Config::profiles();
  if (Status added = co_await profiles::append_item_locked(layer, item); !added.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to import subscription url: {:#}", added.error());
    // Drops the draft, so a failed append leaves no pending change behind.
    layer.discard();
    notify::send_notice("import_sub_url::error", added.error().message());
    co_return false;
  }
  if (Status saved = co_await profiles::save_file_locked(layer); !saved.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "failed to save imported subscription: {:#}", saved.error());
    notify::send_notice("import_sub_url::error", saved.error().message());
    co_return false;
  }
  // The profile is already saved at this point, so a failed timer refresh is logged and the import
  // still counts as a success.
  if (Status refreshed = co_await timer::Timer::global().refresh(); !refreshed.ok()) {
    QN_LOG_FAILURE(LogCategory::Timer, refreshed.error().message());
  }
  notify::send_notice("import_sub_url::ok", "");
  announce::request_refresh(announce::RefreshKind::KestrinConfig);
  handle::Handle::global().emit_event(handle::ProfileChanged{item.uid->str()});
  co_return true;
}

runtime::Task<void> activate(const std::string& uid) {
  constexpr std::string_view kLogModule = "app_lib::utils::resolve::scheme";
  ProfilesLayer layer = co_await Config::profiles();
  const ProfilesLayer::Snapshot latest = layer.latest();
  // Goes on only if the list now has this very profile as current; another profile, or none,
  // leaves the core alone.
  if (!latest->current || latest->current->view() != uid) co_return;
  QN_LOG_INFO(LogCategory::Config, "Deep link import set current profile; refreshing core config");
  // Three endings are told apart: the update call failed, the new configuration was accepted, or
  // it was rejected by validation. Each reaches the user differently.
  Result<manager::ConfigUpdate> update = co_await manager::CoreManager::global().update_config();
  if (!update.ok()) {
    QN_LOG_ERROR(LogCategory::Config, "Apply config error: {:#}", update.error());
    notify::send_notice("update_failed", update.error().message());
  } else if (update->outcome.is_valid()) {
    announce::request_refresh(announce::RefreshKind::ClashConfig);
  } else {
    QN_LOG_WARN(LogCategory::Config, "Apply config failed: {}", update->outcome.text());
    notify::send_notice("config_validate::error", update->outcome.text());
  }
}

// Returns an error only when the text can't be unwrapped or parsed. Later failures return success
// because they were reported already, which keeps the caller from logging them again.
runtime::Task<Status> import_link(std::string param) {
  constexpr std::string_view kLogModule = "app_lib::utils::resolve::scheme";
  QN_CO_TRY(std::string text, deep_link_text(param));
  const std::string masked = help::mask_url(text);
  QN_LOG_DEBUG(LogCategory::Config, "received deep link: {}", masked);
  // The parsed link is a view into `text`, which must stay alive until the request has copied out
  // its strings.
  auto link = boost::urls::parse_absolute_uri(text);
  if (!link) co_return Error(fmt::format("failed to parse deep link: {}, param: {}", link.error().message(), masked));
  std::optional<scheme::ImportRequest> request = scheme::parse_import_link(*link);
  if (!request) {
    QN_LOG_WARN(LogCategory::Config, "missing url parameter in deep link: {}", masked);
    co_return Status{};
  }
  ProfilesLayer layer = co_await Config::profiles();
  // Read before the item is registered, since afterwards the new profile may itself be the current
  // one.
  const bool had_current = layer.latest()->current.has_value();
  std::optional<PrfItem> item =
      co_await scheme::import_remote_profile(std::move(request->url), std::move(request->name));
  if (!item) co_return Status{};
  const std::string uid = item->uid->str();
  const bool registered = co_await register_item(*item);
  if (!registered) co_return Status{};
  if (!uid.empty() && !had_current) co_await activate(uid);
  co_return Status{};
}

}  // namespace

Result<std::string> deep_link_text(std::string_view delivered) {
  // The shortest array with a one-character string, ["x"], has five characters. Shorter text, or
  // text without "[", is passed on unchanged.
  if (!delivered.starts_with('[') || delivered.size() < 5) return std::string(delivered);
  Result<json::JsonValue> decoded = json::parse(delivered);
  if (!decoded.ok()) return std::move(decoded).error().context("failed to decode deep link");
  const boost::json::array* array = decoded->if_array();
  // The first element has to be a string; any further elements are ignored.
  if (!array || array->empty() || !(*array)[0].is_string()) return Error("failed to decode deep link");
  return std::string((*array)[0].get_string());
}

runtime::Task<void> resolve_scheme(std::string param) {
  constexpr std::string_view kLogModule = "app_lib::utils::resolve";
  Status handled = co_await import_link(std::move(param));
  if (!handled.ok()) QN_LOG_FAILURE(LogCategory::Setup, handled.error().message());
}

}  // namespace resolve
