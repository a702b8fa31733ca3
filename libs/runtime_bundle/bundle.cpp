#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "brookwend/text.hpp"
#include "logging/log.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime_bundle/bundle_errors.hpp"
#include "runtime_bundle/runtime_bundle.hpp"
#include "yaml/reader.hpp"

namespace runtime_bundle {

namespace {

constexpr std::string_view kLogModule = "runtime_bundle::bundle";
using detail::kGeodataFiles;
using detail::kProviderSections;

using detail::bundle_error;
using detail::string_field;
using detail::untag;
using Kind = RuntimeBundleErrorKind;

struct Collect {
  const std::filesystem::path& root;
  Claimed claimed;
  std::vector<BundleAsset>* assets = nullptr;  // null: remote providers only
  std::vector<RemoteSource> remote_providers;
  bool rewritten = false;
};

Result<std::optional<std::string>> bundle_remote(std::string_view section, const yaml::YamlValue& key,
                                                 std::string_view path, std::optional<std::string_view> url,
                                                 Collect& c) {
  if (!url) {
    QN_LOG_WARN(logging::LogCategory::Config, "remote provider {} declares no url; leaving its path to the core",
                detail::key_diagnostic(key));
    return std::optional<std::string>();
  }
  QN_TRY(std::string destination, RuntimeBundle::remote_destination(c.root, path));
  if (c.claimed.insert(destination).second) {
    const yaml::YamlValue& name = untag(key);
    c.remote_providers.push_back(RemoteSource{name.is_string() ? name.as_string().str() : std::string(),
                                              std::string(*url), std::string(section), destination});
    return std::optional<std::string>(std::move(destination));
  }
  for (const RemoteSource& earlier : c.remote_providers) {
    if (earlier.destination != destination) continue;
    if (earlier.url == *url) return std::optional<std::string>(std::move(destination));
    return bundle_error(Kind::DifferentSources, "runtime provider destination " + debug_quoted(destination) +
                                                    " is declared for two different sources");
  }
  return bundle_error(Kind::DuplicateDestination,
                      "runtime provider destination " + debug_quoted(destination) + " is claimed more than once");
}

Result<std::optional<std::string>> bundle_local(const yaml::YamlValue& key, std::string_view path, Collect& c) {
  Result<std::filesystem::path> canonical = RuntimeBundle::resolve_below_root(c.root, path);
  if (!canonical.ok()) {
    QN_LOG_WARN(logging::LogCategory::Config, "local provider {} is unavailable at {}; leaving its path to the core",
                detail::key_diagnostic(key), debug_quoted(path));
    return std::optional<std::string>();
  }
  std::filesystem::path rest = canonical->lexically_relative(c.root);
  QN_TRY(std::string destination, RuntimeBundle::relative_destination(detail::path_text(rest == "." ? "" : rest)));
  if (c.claimed.insert(destination).second) {
    if (c.assets != nullptr) c.assets->push_back(BundleAsset{detail::path_text(*canonical), destination});
    return std::optional<std::string>(std::move(destination));
  }
  for (const RemoteSource& remote : c.remote_providers) {
    if (remote.destination == destination) {
      return bundle_error(Kind::DuplicateDestination,
                          "runtime provider destination " + debug_quoted(destination) + " is claimed more than once");
    }
  }
  return std::optional<std::string>(std::move(destination));
}

// The destination the provider's path is to be replaced by, or none.
Result<std::optional<std::string>> bundle_provider(std::string_view section, const yaml::YamlValue& key,
                                                   const yaml::YamlValue& provider, Collect& c) {
  if (!untag(provider).is_mapping()) return std::optional<std::string>();
  std::optional<std::string_view> path = string_field(provider, "path");
  if (!path) return std::optional<std::string>();
  std::optional<std::string_view> type = string_field(provider, "type");
  if (type.has_value() && *type == "http") {
    return bundle_remote(section, key, *path, string_field(provider, "url"), c);
  }
  return bundle_local(key, *path, c);
}

Status bundle_providers(yaml::YamlValue& config, Collect& c, bool rewrite) {
  yaml::Mapping* top = untag(config).if_mapping();
  if (top == nullptr) return Status();
  for (std::string_view section : kProviderSections) {
    yaml::YamlValue* providers = top->find(section);
    if (providers == nullptr || !untag(*providers).is_mapping()) continue;
    for (auto& entry : untag(*providers).as_mapping()) {
      QN_TRY(std::optional<std::string> destination, bundle_provider(section, entry.key(), entry.value, c));
      if (!destination || !rewrite) continue;
      untag(entry.value).as_mapping().insert("path", std::move(*destination));
      c.rewritten = true;
    }
  }
  return Status();
}

// Proxy lists in top-level key order: provider payloads, then proxies.
std::vector<yaml::Sequence*> proxy_lists(yaml::Mapping& top) {
  std::vector<yaml::Sequence*> lists;
  for (auto& entry : top) {
    const yaml::YamlValue& key = untag(entry.key());
    if (!key.is_string()) continue;
    if (key.as_str() == "proxy-providers" && untag(entry.value).is_mapping()) {
      for (auto& provider : untag(entry.value).as_mapping()) {
        yaml::Mapping* fields = untag(provider.value).if_mapping();
        yaml::YamlValue* payload = fields != nullptr ? fields->find("payload") : nullptr;
        if (payload != nullptr && untag(*payload).is_sequence()) lists.push_back(&untag(*payload).as_sequence());
      }
    } else if (key.as_str() == "proxies" && untag(entry.value).is_sequence()) {
      lists.push_back(&untag(entry.value).as_sequence());
    }
  }
  return lists;
}

// UNC shares, device paths and extended-length paths without a drive stay
// with the core.
bool is_share_or_device(std::string_view value) {
  if (!(value.starts_with("\\\\") || value.starts_with("//"))) return false;
  std::string_view rest = value.substr(2);
  if (rest.starts_with("?\\") || rest.starts_with("?/")) {
    std::string_view after = rest.substr(2);
    return !(after.size() >= 2 && after[1] == ':');
  }
  return true;
}

void bundle_private_keys(yaml::YamlValue& config, std::vector<BundleAsset>& assets, Collect& c) {
  yaml::Mapping* top = untag(config).if_mapping();
  if (top == nullptr) return;
  for (yaml::Sequence* list : proxy_lists(*top)) {
    for (yaml::YamlValue& proxy : *list) {
      yaml::Mapping* fields = untag(proxy).if_mapping();
      if (fields == nullptr) continue;
      std::optional<std::string_view> type = string_field(proxy, "type");
      std::optional<std::string_view> key = string_field(proxy, "private-key");
      if (!type || *type != "ssh" || !key || key->empty()) continue;
      std::string value(*key);
      if (value.find("PRIVATE KEY") != std::string::npos || is_share_or_device(value)) continue;
      Result<std::filesystem::path> canonical = RuntimeBundle::resolve_below_root(c.root, value);
      std::error_code error;
      if (!canonical.ok() || !std::filesystem::is_regular_file(*canonical, error)) {
        std::optional<std::string_view> name = string_field(proxy, "name");
        QN_LOG_WARN(logging::LogCategory::Config,
                    "ssh proxy {} private key is unavailable below the config root; leaving it to the core",
                    debug_quoted(name.value_or(std::string_view())));
        continue;
      }
      std::string source = detail::path_text(*canonical);
      std::string destination = RuntimeBundle::unique_asset_name("ssh-private-key", source, c.claimed);
      assets.push_back(BundleAsset{source, destination});
      fields->insert("private-key", std::move(destination));
      c.rewritten = true;
    }
  }
}

// Geodata files of the root; one that resolves outside the root (a link
// pointing elsewhere) is not handed to the service.
Status bundle_geodata(std::vector<BundleAsset>& assets, Collect& c) {
  for (std::string_view name : kGeodataFiles) {
    std::filesystem::path file = c.root / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || c.claimed.contains(std::string(name))) continue;
    std::filesystem::path canonical = std::filesystem::canonical(file, error);
    if (error) return detail::io_error(error);
    auto [root_end, ignored] = std::mismatch(c.root.begin(), c.root.end(), canonical.begin(), canonical.end());
    if (root_end != c.root.end()) {
      QN_LOG_WARN(logging::LogCategory::Config, "geodata {} resolves outside the config root at {}; leaving it out",
                  debug_quoted(name), debug_quoted(detail::path_text(canonical)));
      continue;
    }
    c.claimed.insert(std::string(name));
    // A file system that ignores case names one file by both spellings.
    auto same = [&](const BundleAsset& asset) {
      std::error_code unknown;
      return std::filesystem::equivalent(std::filesystem::path(asset.source), canonical, unknown);
    };
    if (std::any_of(assets.begin(), assets.end(), same)) continue;
    assets.push_back(BundleAsset{detail::path_text(canonical), std::string(name)});
  }
  return Status();
}

Result<std::filesystem::path> canonical_root(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(root, error);
  if (error) return detail::io_error(error);
  return canonical;
}

}  // namespace

Result<BuiltRuntime> RuntimeBundle::build(yaml::YamlValue config, const std::filesystem::path& root) {
  QN_TRY(std::filesystem::path canonical, canonical_root(root));
  std::vector<BundleAsset> assets;
  Collect c{canonical, {}, &assets, {}};
  QN_CHECK(bundle_providers(config, c, true));
  bundle_private_keys(config, assets, c);
  QN_CHECK(bundle_geodata(assets, c));
  return BuiltRuntime{std::move(assets), std::move(c.remote_providers), std::move(config), c.rewritten};
}

Result<std::vector<RemoteSource>> RuntimeBundle::remote_providers(const yaml::YamlValue& config,
                                                                  const std::filesystem::path& root) {
  QN_TRY(std::filesystem::path canonical, canonical_root(root));
  Collect c{canonical, {}, nullptr, {}};
  // bundle_providers only reads when it does not rewrite.
  QN_CHECK(bundle_providers(const_cast<yaml::YamlValue&>(config), c, false));
  return std::move(c.remote_providers);
}

runtime::Task<Result<BuiltRuntime>> RuntimeBundle::load(std::filesystem::path config_path) {
  auto read = [config_path]() -> Result<yaml::YamlValue> {
    std::string text_path = detail::path_text(config_path);
    std::error_code error;
    // A stream opens the path by its own characters, wide ones on Windows.
    errno = 0;
    std::ifstream file(config_path, std::ios::binary);
    if (!file.is_open()) {
      error.assign(errno, std::generic_category());
      return Error::from_os(error.value(), error.message())
          .context("failed to read runtime config " + debug_quoted(text_path))
          .with(RuntimeBundleError{Kind::ReadConfig});
    }
    std::string text;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) text.append(buffer, file.gcount());
    const bool failed = file.bad();
    if (failed || !brookwend::is_valid_utf8(text)) {
      return Error("stream did not contain valid UTF-8")
          .context("failed to read runtime config " + debug_quoted(text_path))
          .with(RuntimeBundleError{Kind::ReadConfig});
    }
    Result<yaml::YamlValue> value = yaml::parse(text);
    if (!value.ok()) {
      return std::move(value)
          .error()
          .context("failed to parse runtime config " + debug_quoted(text_path))
          .with(RuntimeBundleError{Kind::ParseConfig});
    }
    return std::move(value).value();
  };
  auto task = runtime::spawn_blocking(std::move(read));
  Result<yaml::YamlValue> value = co_await std::move(task);
  if (!value.ok()) co_return std::move(value).error();
  if (config_path.empty() || config_path == config_path.root_path()) {
    co_return bundle_error(Kind::MissingConfigDirectory, "runtime config has no parent directory");
  }
  co_return build(std::move(value).value(), config_path.parent_path());
}

}  // namespace runtime_bundle
