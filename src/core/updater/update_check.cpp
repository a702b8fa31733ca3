#include "core/updater/update_check.hpp"

#include <app_version/app_version.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "config/config.hpp"
#include "core/updater/updater_config.hpp"
#include "core/updater/version_rule.hpp"
#include "i18n/i18n.hpp"
#include "logging/log.hpp"
#include "platform/ui_languages.hpp"
#include "utils/network/http_client.hpp"

namespace updater {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::updater";
using logging::LogCategory;
namespace json = boost::json;

constexpr std::size_t kManifestLimit = 4 * 1024 * 1024;
constexpr std::string_view kUserAgent = "quenor-updater/" QUENOR_VERSION;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string encode_version(std::string_view version) {
  std::string out;
  for (unsigned char c : version) {
    if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

runtime::Task<std::string> installer_language() {
  Draft<IKestrin> layer = co_await Config::kestrin();
  std::shared_ptr<const IKestrin> latest = layer.latest();
  std::optional<std::string_view> language;
  if (latest->language) language = latest->language->view();
  std::optional<std::string> resolved = i18n::normalize_locale(language);
  if (!resolved) {
    const std::vector<std::string> system = platform::preferred_ui_languages();
    if (!system.empty()) resolved = i18n::normalize_locale(std::string_view(system.front()));
  }
  co_return std::string(installer_language_code(resolved.value_or("zh")));
}

struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  const json::object* platforms = nullptr;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

std::optional<std::string> text_of(const json::object& object, std::string_view key) {
  const json::value* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// An RFC 3339 date-time: date "T" time, optional fraction, zone.
bool is_rfc3339(std::string_view text) {
  auto digits = [&](std::size_t at, std::size_t n) {
    if (text.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (text[i] < '0' || text[i] > '9') return false;
    return true;
  };
  if (!digits(0, 4) || text.size() < 20 || text[4] != '-' || !digits(5, 2) || text[7] != '-' || !digits(8, 2))
    return false;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return false;
  if (!digits(11, 2) || text[13] != ':' || !digits(14, 2) || text[16] != ':' || !digits(17, 2)) return false;
  std::size_t at = 19;
  if (text[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return false;
  }
  const std::string_view zone = text.substr(at);
  if (zone == "Z" || zone == "z") return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(at + 1, 2) && zone[3] == ':' &&
         digits(at + 4, 2);
}

Result<Manifest> read_manifest(const json::value& document) {
  if (!document.is_object()) return Error("invalid type: the update response is not an object");
  const json::object& object = document.as_object();
  std::optional<std::string> version = text_of(object, "version");
  if (!version) version = text_of(object, "name");
  if (!version) return Error("missing field `version`");
  std::optional<SemVer> parsed = SemVer::parse(*version);
  if (!parsed) return Error(fmt::format("invalid value for `version`: {}", *version));
  Manifest manifest{*parsed, text_of(object, "notes"), text_of(object, "pub_date"), nullptr, {}, {}};
  if (manifest.pub_date && !is_rfc3339(*manifest.pub_date)) {
    return Error(fmt::format("invalid value for `pub_date`: {} is not an RFC 3339 date-time", *manifest.pub_date));
  }
  if (const json::value* platforms = object.if_contains("platforms"); platforms && platforms->is_object()) {
    manifest.platforms = &platforms->as_object();
    return manifest;
  }
  manifest.url = text_of(object, "url");
  if (!manifest.url) return Error("the `url` field was not set on the updater response");
  manifest.signature = text_of(object, "signature");
  if (!manifest.signature) return Error("the `signature` field was not set on the updater response");
  return manifest;
}

struct PlatformEntry {
  std::string url;
  std::string signature;
};

Result<PlatformEntry> platform_entry(const Manifest& manifest, const UpdaterConfig& config) {
  if (!manifest.platforms) return PlatformEntry{*manifest.url, *manifest.signature};
  std::vector<std::string> keys;
  const std::string base = config.target + "-" + config.arch;
  if (config.bundle_type) keys.push_back(base + "-" + *config.bundle_type);
  keys.push_back(base);
  for (const std::string& key : keys) {
    QN_LOG_DEBUG(LogCategory::System, "Searching for updater target '{}' in release data", key);
    const json::value* entry = manifest.platforms->if_contains(key);
    if (!entry || !entry->is_object()) continue;
    auto url = text_of(entry->as_object(), "url");
    auto signature = text_of(entry->as_object(), "signature");
    if (url && signature && boost::urls::parse_uri(*url)) return PlatformEntry{*url, *signature};
  }
  std::string listed;
  for (const std::string& key : keys) listed += (listed.empty() ? "\"" : ", \"") + key + "\"";
  return Error(
      fmt::format("None of the fallback platforms `[{}]` were found in the response `platforms` object", listed));
}

network::HttpClient endpoint_client() {
  network::HttpClient::Settings settings;
  settings.user_agent = std::string(kUserAgent);
  return network::HttpClient(std::move(settings));
}

struct Answer {
  std::optional<json::value> document;
  bool no_update = false;
};

UpdateRecord make_record(const Manifest& manifest, PlatformEntry entry, json::value document,
                         const UpdaterConfig& config, std::string language) {
  UpdateRecord record;
  record.version = manifest.version.to_string();
  record.notes = manifest.notes;
  record.pub_date = manifest.pub_date;
  record.download_url = std::move(entry.url);
  record.signature = std::move(entry.signature);
  record.raw_json = std::move(document);
  record.current_version = config.current_version;
  record.installer_args = {"/LANG=" + language};
  record.headers = {{"Accept", "application/json"}};
  record.pubkey = config.settings.pubkey;
  record.install_mode = config.settings.windows_install_mode;
  return record;
}

}  // namespace

std::string_view installer_language_code(std::string_view locale) {
  if (locale == "zh" || locale == "zhtw") return "2052";
  if (locale == "ru") return "1049";
  if (locale == "vi") return "1066";
  return "1033";
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                          std::string_view arch, std::string_view bundle_type) {
  std::string url(endpoint);
  const std::string version = encode_version(current_version);
  for (std::string_view open : {"%7B%7B", "{{"}) {
    const std::string_view close = open == "{{" ? "}}" : "%7D%7D";
    replace_all(url, fmt::format("{}current_version{}", open, close), version);
    replace_all(url, fmt::format("{}target{}", open, close), target);
    replace_all(url, fmt::format("{}arch{}", open, close), arch);
    replace_all(url, fmt::format("{}bundle_type{}", open, close), bundle_type);
  }
  return url;
}

runtime::Task<Result<std::optional<UpdateRecord>>> check_update() {
  const UpdaterConfig config = current_config();
  const std::string language = co_await installer_language();
  if (config.settings.endpoints.empty()) co_return Error("Updater does not have any endpoints set.");
  for (const std::string& endpoint : config.settings.endpoints) {
    if (!endpoint.starts_with("https://")) {
      co_return Error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  std::optional<Error> failure;
  std::optional<Manifest> manifest;
  json::value document;
  for (const std::string& endpoint : config.settings.endpoints) {
    const std::string url = fill_endpoint(endpoint, config.current_version, config.target, config.arch,
                                          config.bundle_type.value_or("unknown"));
    if (auto parsed = boost::urls::parse_uri(url); !parsed) co_return Error(parsed.error().message());
    QN_LOG_DEBUG(LogCategory::System, "checking for updates {}", url);
    std::vector<std::pair<std::string, std::string>> headers{{"Accept", "application/json"}};
    network::HttpClient client = endpoint_client();
    auto reply = co_await client.get(url, std::move(headers), kManifestLimit);
    if (!reply.ok()) {
      QN_LOG_ERROR(LogCategory::System, "failed to check for updates: {}", reply.error());
      failure = std::move(reply).error();
      continue;
    }
    if (reply->status < 200 || reply->status >= 300) {
      QN_LOG_ERROR(LogCategory::System, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (reply->status == 204) {
      QN_LOG_DEBUG(LogCategory::System, "update endpoint returned 204 No Content");
      co_return std::optional<UpdateRecord>{};
    }
    boost::system::error_code ec;
    json::value parsed = json::parse(reply->body, ec);
    if (ec) co_return Error(ec.message()).context("error decoding response body");
    QN_LOG_DEBUG(LogCategory::System, "update response: {}", json::serialize(parsed));
    document = std::move(parsed);
    auto read = read_manifest(document);
    if (!read.ok()) {
      QN_LOG_ERROR(LogCategory::System, "failed to deserialize update response: {}", read.error());
      failure = std::move(read).error();
      continue;
    }
    QN_LOG_DEBUG(LogCategory::System, "parsed release response {}", json::serialize(document));
    failure.reset();
    manifest = std::move(read).value();
    break;
  }
  if (failure) co_return std::move(*failure);
  if (!manifest) co_return Error("Could not fetch a valid release JSON from the remote");
  if (!version_comparator(config.current_version, manifest->version)) co_return std::optional<UpdateRecord>{};
  QN_CO_TRY(PlatformEntry entry, platform_entry(*manifest, config));
  co_return make_record(*manifest, std::move(entry), std::move(document), config, language);
}

}  // namespace updater
