#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/clash/clash.hpp"
#include "config/unreadable_file.hpp"
#include "core/notify/send_notice.hpp"
#include "logging/log.hpp"
#include "utils/atomic_write.hpp"
#include "utils/dirs.hpp"
#include "utils/yaml_file.hpp"
#include "yaml/writer.hpp"

namespace {

constexpr std::string_view kLogModule = "app_lib::config::clash";

// Keys the file lacks come from the template, appended in template order;
// nested mappings are not merged.
yaml::Mapping completed(yaml::Mapping config) {
  IClashTemp tmpl = IClashTemp::default_template();
  for (auto& entry : tmpl.mapping) {
    if (!config.contains(entry.key())) config.insert(entry.key(), std::move(entry.value));
  }
  yaml::YamlValue* secret = config.find("secret");
  if (secret != nullptr && secret->is_string() && secret->as_str().empty()) {
    *secret = yaml::YamlValue(IClashTemp::kDefaultSecret);
  }
  return config;
}

// The port keys the guard replaces when the file holds no usable port there.
std::vector<std::string_view> unusable_ports(const yaml::Mapping& config) {
  std::vector<std::string_view> keys;
  for (std::string_view key : {"mixed-port", "socks-port", "port"}) {
    if (config.find(key) != nullptr && IClashTemp::read_port(config, key, 0) == 0) keys.push_back(key);
  }
  return keys;
}

}  // namespace

runtime::Task<IClashTemp> IClashTemp::load() {
  Result<std::filesystem::path> path = dirs::clash_path();
  if (!path.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Config, "failed to load clash config, using template: {:#}",
                 Error("Failed to get clash path"));
    co_return default_template();
  }
  Result<yaml::Mapping> read = co_await help::read_mapping(*path, notify::send_notice);
  if (!read.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Config, "failed to load clash config, using template: {:#}", read.error());
    co_await config::keep_unreadable_copy(*path);
    co_return default_template();
  }
  // The next save writes the guard's ports over what the user wrote, so the
  // file is kept aside first, as one that cannot be read would be.
  if (std::vector<std::string_view> keys = unusable_ports(*read); !keys.empty()) {
    QN_LOG_WARN(logging::LogCategory::Config, "the clash config holds no usable port for {}; using the defaults",
                fmt::format("{}", fmt::join(keys, ", ")));
    co_await config::keep_unreadable_copy(*path);
  }
  co_return IClashTemp{guard(completed(std::move(read).value()))};
}

runtime::Task<Status> IClashTemp::save_config(const IClashTemp& record) {
  QN_CO_TRY(std::filesystem::path path, dirs::clash_path());
  if (config::skip_save_of_kept_file(path)) co_return Status{};
  QN_CO_TRY(std::string text, yaml::emit(record.mapping));
  std::optional<std::string> header{std::string(kSavedHeader)};
  co_return co_await help::atomic_write_file(std::move(path), std::move(header), std::move(text));
}
