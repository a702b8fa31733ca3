#include <cctype>

#include "config/clash/clash.hpp"
#include "config/clash/socket_address.hpp"
#include "record/record.hpp"
#include "yaml/writer.hpp"

namespace {

using record::field;

std::optional<std::uint16_t> port_from_integer(const yaml::YamlValue& v) {
  auto u = v.to_u64();
  if (!u || *u > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*u);
}

// Decimal digits after at most one "+"; leading zeros allowed.
std::optional<std::uint16_t> port_from_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<std::string> secret_text(const yaml::YamlValue* secret) {
  if (secret == nullptr) return std::nullopt;
  if (secret->is_string()) return std::string(secret->as_str());
  if (secret->is_bool()) return std::string(secret->as_bool() ? "true" : "false");
  if (secret->kind() == yaml::Kind::kInt) return std::to_string(*secret->to_i64());
  if (secret->kind() == yaml::Kind::kUInt) return std::to_string(*secret->to_u64());
  if (secret->is_float()) return yaml::format_float(secret->as_float());
  return std::nullopt;
}

}  // namespace

const record::Table<ClashInfo>& ClashInfo::record_table() {
  static const record::Table<ClashInfo> table{
      {.name = "ClashInfo", .module_path = "app_lib::config::clash"},
      {field<&ClashInfo::mixed_port>("mixed_port"), field<&ClashInfo::socks_port>("socks_port"),
       field<&ClashInfo::port>("port"), field<&ClashInfo::server>("server"), field<&ClashInfo::secret>("secret")}};
  return table;
}

std::uint16_t IClashTemp::read_port(const yaml::Mapping& config, std::string_view key, std::uint16_t fallback) {
  const yaml::YamlValue* value = config.find(key);
  if (value == nullptr) return fallback;
  std::optional<std::uint16_t> port;
  if (value->is_integer()) port = port_from_integer(*value);
  if (value->is_string()) port = port_from_text(value->as_str());
  if (!port || *port == 0) return fallback;
  return *port;
}

std::string IClashTemp::guard_server_ctrl(const yaml::Mapping& config) {
  const yaml::YamlValue* value = config.find("external-controller");
  if (value == nullptr || !value->is_string()) return std::string(kDefaultServer);
  std::string text(trim(value->as_str()));
  if (!text.empty() && text.front() == ':') text.insert(0, "127.0.0.1");
  auto address = clash::parse_socket_address(text);
  if (!address) return std::string(kDefaultServer);
  return clash::to_text(*address);
}

yaml::Mapping IClashTemp::guard(yaml::Mapping config) {
  const std::uint16_t mixed_port = read_port(config, "mixed-port", kDefaultMixedPort);
  const std::uint16_t socks_port = read_port(config, "socks-port", kDefaultSocksPort);
  const std::uint16_t port = read_port(config, "port", kDefaultPort);
  std::string server = guard_server_ctrl(config);
  std::string pipe = external_controller_pipe();
  config.insert("mixed-port", mixed_port);
  config.insert("socks-port", socks_port);
  config.insert("port", port);
  config.insert("external-controller", std::move(server));
  config.insert("external-controller-pipe", std::move(pipe));
  return config;
}

void IClashTemp::patch_config(IClashTemp& record, const yaml::Mapping& patch) {
  for (const auto& entry : patch) record.mapping.insert(entry.key(), entry.value);
}

ClashInfo IClashTemp::get_client_info(const IClashTemp& record) {
  const yaml::Mapping& m = record.mapping;
  ClashInfo info;
  info.mixed_port = read_port(m, "mixed-port", kDefaultMixedPort);
  info.socks_port = read_port(m, "socks-port", kDefaultSocksPort);
  info.port = read_port(m, "port", kDefaultPort);
  auto address = clash::parse_socket_address(guard_server_ctrl(m));
  if (!address) address = clash::parse_socket_address(kDefaultServer);
  if (address->ip.is_unspecified()) address->ip = boost::asio::ip::address_v4::loopback();
  info.server = clash::to_text(*address);
  info.secret = secret_text(m.find("secret"));
  return info;
}

std::uint16_t IClashTemp::get_mixed_port(const IClashTemp& record) {
  return read_port(record.mapping, "mixed-port", kDefaultMixedPort);
}

std::optional<std::string> IClashTemp::get_mode(const IClashTemp& record) {
  const yaml::YamlValue* mode = record.mapping.find("mode");
  if (mode == nullptr || !mode->is_string()) return std::nullopt;
  return std::string(mode->as_str());
}
