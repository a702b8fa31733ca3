#include "mihomo-control/client/command_args.hpp"

#include <fmt/format.h>

#include "mihomo-control/models/update_channel.hpp"

namespace mihomo {

Error ArgReader::refusal(std::string_view key, std::string_view cause) const {
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause));
}

Result<const json::JsonValue*> ArgReader::lookup(std::string_view key, bool required) const {
  if (std::holds_alternative<RawPayload>(body_)) {
    return refusal(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    command_, key));
  }
  const json::JsonValue& args = std::get<json::JsonValue>(body_);
  const json::JsonValue* value = args.is_object() ? args.as_object().if_contains(key) : nullptr;
  if (!value && required) return refusal(key, fmt::format("command {} missing required key {}", command_, key));
  return value;
}

Result<StreamId> ArgReader::stream_id(std::string_view key) const {
  QN_TRY(auto text, required<std::string>(key));
  return framed(key, StreamId::parse(text));
}

Result<CoreUpdaterChannel> ArgReader::update_channel(std::string_view key) const {
  QN_TRY(const json::JsonValue* value, lookup(key, true));
  return channel_from_command_arg(command_, key, *value);
}

Result<MessageChannel> ArgReader::channel(std::string_view key) const {
  QN_TRY(const json::JsonValue* value, lookup(key, true));
  if (!channels_) return refusal(key, "no channel facility is attached to this call");
  return framed(key, channels_(*value));
}

Result<UpdateControllerArgs> UpdateControllerArgs::decode(const ArgReader& args) {
  UpdateControllerArgs out;
  QN_TRY(out.host, args.optional<std::string>("host"));
  QN_TRY(out.port, args.optional<std::uint16_t>("port"));
  return out;
}

Result<UpdateSecretArgs> UpdateSecretArgs::decode(const ArgReader& args) {
  UpdateSecretArgs out;
  QN_TRY(out.secret, args.optional<std::string>("secret"));
  return out;
}

Result<ConnectionIdArgs> ConnectionIdArgs::decode(const ArgReader& args) {
  ConnectionIdArgs out;
  QN_TRY(out.connection_id, args.required<std::string>("connectionId"));
  return out;
}

Result<GroupNameArgs> GroupNameArgs::decode(const ArgReader& args) {
  GroupNameArgs out;
  QN_TRY(out.group_name, args.required<std::string>("groupName"));
  return out;
}

Result<DelayGroupArgs> DelayGroupArgs::decode(const ArgReader& args) {
  DelayGroupArgs out;
  QN_TRY(out.group_name, args.required<std::string>("groupName"));
  QN_TRY(out.test_url, args.required<std::string>("testUrl"));
  QN_TRY(out.timeout, args.required<std::uint32_t>("timeout"));
  QN_TRY(out.keep_fixed, args.required<bool>("keepFixed"));
  return out;
}

Result<ProviderNameArgs> ProviderNameArgs::decode(const ArgReader& args) {
  ProviderNameArgs out;
  QN_TRY(out.provider_name, args.required<std::string>("providerName"));
  return out;
}

Result<HealthcheckNodeArgs> HealthcheckNodeArgs::decode(const ArgReader& args) {
  HealthcheckNodeArgs out;
  QN_TRY(out.provider_name, args.required<std::string>("providerName"));
  QN_TRY(out.proxy_name, args.required<std::string>("proxyName"));
  QN_TRY(out.test_url, args.required<std::string>("testUrl"));
  QN_TRY(out.timeout, args.required<std::uint32_t>("timeout"));
  return out;
}

Result<ProxyNameArgs> ProxyNameArgs::decode(const ArgReader& args) {
  ProxyNameArgs out;
  QN_TRY(out.proxy_name, args.required<std::string>("proxyName"));
  return out;
}

Result<SelectNodeArgs> SelectNodeArgs::decode(const ArgReader& args) {
  SelectNodeArgs out;
  QN_TRY(out.group_name, args.required<std::string>("groupName"));
  QN_TRY(out.node, args.required<std::string>("node"));
  return out;
}

Result<DelayProxyArgs> DelayProxyArgs::decode(const ArgReader& args) {
  DelayProxyArgs out;
  QN_TRY(out.proxy_name, args.required<std::string>("proxyName"));
  QN_TRY(out.test_url, args.required<std::string>("testUrl"));
  QN_TRY(out.timeout, args.required<std::uint32_t>("timeout"));
  return out;
}

Result<ReloadConfigArgs> ReloadConfigArgs::decode(const ArgReader& args) {
  ReloadConfigArgs out;
  QN_TRY(out.force, args.required<bool>("force"));
  QN_TRY(out.config_path, args.required<std::string>("configPath"));
  return out;
}

Result<PatchBaseConfigArgs> PatchBaseConfigArgs::decode(const ArgReader& args) {
  PatchBaseConfigArgs out;
  QN_TRY(out.data, args.required<json::JsonValue>("data"));
  return out;
}

Result<UpgradeCoreArgs> UpgradeCoreArgs::decode(const ArgReader& args) {
  UpgradeCoreArgs out;
  QN_TRY(out.channel, args.update_channel("channel"));
  QN_TRY(out.force, args.required<bool>("force"));
  return out;
}

Result<StreamArgs> StreamArgs::decode(const ArgReader& args) {
  StreamArgs out;
  QN_TRY(out.on_message, args.channel("onMessage"));
  return out;
}

Result<LogStreamArgs> LogStreamArgs::decode(const ArgReader& args) {
  LogStreamArgs out;
  QN_TRY(out.level, args.required<LogLevel>("level"));
  QN_TRY(out.on_message, args.channel("onMessage"));
  return out;
}

Result<DisconnectArgs> DisconnectArgs::decode(const ArgReader& args) {
  DisconnectArgs out;
  QN_TRY(out.id, args.stream_id("id"));
  QN_TRY(out.force_timeout, args.optional<std::uint64_t>("forceTimeout"));
  return out;
}

}  // namespace mihomo
