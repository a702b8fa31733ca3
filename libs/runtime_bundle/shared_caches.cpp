#include <array>
#include <map>
#include <utility>
#include <vector>

#include "logging/log.hpp"
#include "runtime_bundle/bundle_errors.hpp"
#include "runtime_bundle/runtime_bundle.hpp"

namespace runtime_bundle {

namespace {

constexpr std::string_view kLogModule = "runtime_bundle::shared_caches";
using detail::kGeodataFiles;
using detail::kProviderSections;

using detail::string_field;
using detail::untag;

struct ProviderRef {
  std::string_view section;
  yaml::Mapping::Entry* entry;
};

struct CacheGroup {
  std::map<std::string, std::vector<ProviderRef>> by_url;  // ascending byte order
  bool used_by_non_remote = false;
};

std::optional<std::string> local_destination(const std::filesystem::path& root, std::string_view path) {
  Result<std::filesystem::path> canonical = RuntimeBundle::resolve_below_root(root, path);
  if (!canonical.ok()) return std::nullopt;
  std::filesystem::path rest = canonical->lexically_relative(root);
  Result<std::string> destination = RuntimeBundle::relative_destination(detail::path_text(rest == "." ? "" : rest));
  if (!destination.ok()) return std::nullopt;
  return std::move(*destination);
}

std::optional<std::string> destination_of(const std::filesystem::path& root, std::string_view path, bool remote) {
  if (!remote) {
    if (auto local = local_destination(root, path)) return local;
  }
  Result<std::string> destination = RuntimeBundle::remote_destination(root, path);
  if (!destination.ok()) return std::nullopt;
  return std::move(*destination);
}

void split_group(const std::string& destination, CacheGroup& group, Claimed& claimed) {
  for (auto& [url, providers] : group.by_url) {
    std::string moved = RuntimeBundle::unique_asset_name(destination, url, claimed);
    for (const ProviderRef& ref : providers) {
      untag(ref.entry->value).as_mapping().insert("path", moved);
      QN_LOG_WARN(logging::LogCategory::Config, "provider {}/{} shared cache {} with another source; using {}",
                  ref.section, detail::key_diagnostic(ref.entry->key()), debug_quoted(destination),
                  debug_quoted(moved));
    }
  }
}

}  // namespace

Status RuntimeBundle::separate_shared_caches(yaml::Mapping& config, const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(root, error);
  if (error) return detail::io_error(error);
  Claimed claimed;
  for (std::string_view name : kGeodataFiles) claimed.insert(std::string(name));
  std::map<std::string, CacheGroup> groups;
  for (std::string_view section : kProviderSections) {
    yaml::YamlValue* providers = config.find(section);
    if (providers == nullptr || !untag(*providers).is_mapping()) continue;
    for (auto& entry : untag(*providers).as_mapping()) {
      if (!untag(entry.value).is_mapping()) continue;
      std::optional<std::string_view> path = string_field(entry.value, "path");
      if (!path) continue;
      std::optional<std::string_view> type = string_field(entry.value, "type");
      bool remote = type.has_value() && *type == "http";
      std::optional<std::string> destination = destination_of(canonical, *path, remote);
      if (!destination) continue;
      claimed.insert(*destination);
      CacheGroup& group = groups[*destination];
      std::optional<std::string_view> url = string_field(entry.value, "url");
      if (remote && url.has_value()) {
        group.by_url[std::string(*url)].push_back(ProviderRef{section, &entry});
      } else {
        group.used_by_non_remote = true;
      }
    }
  }
  for (auto& [destination, group] : groups) {
    if (group.by_url.size() >= 2 && !group.used_by_non_remote) split_group(destination, group, claimed);
  }
  return Status();
}

}  // namespace runtime_bundle
