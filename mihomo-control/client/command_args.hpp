#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"
#include "mihomo-control/client/mihomo.hpp"
#include "mihomo-control/client/stream_id.hpp"
#include "mihomo-control/models/enums.hpp"

namespace mihomo {

// The arguments of a call: a JSON object keyed by camelCase names, or raw bytes.
struct RawPayload {
  std::vector<std::uint8_t> bytes;
};
using InvokeBody = std::variant<json::JsonValue, RawPayload>;

// Turns the value the front end passed for a channel argument into the
// channel the stream writes to (the IPC layer owns the channels).
using ChannelResolver = std::function<Result<MessageChannel>(const json::JsonValue&)>;

// Decodes a call's arguments one key at a time; a refusal is the command
// layer's text "invalid args `{key}` for command `{command}`: {cause}".
class ArgReader {
 public:
  ArgReader(std::string_view command, const InvokeBody& body, const ChannelResolver& channels)
      : command_(command), body_(body), channels_(channels) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    QN_TRY(const json::JsonValue* value, lookup(key, true));
    return framed(key, json::from_value<T>(*value));
  }

  // Missing or null: unset.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    QN_TRY(const json::JsonValue* value, lookup(key, false));
    if (!value || value->is_null()) return std::optional<T>();
    QN_TRY(auto decoded, framed(key, json::from_value<T>(*value)));
    return std::optional<T>(std::move(decoded));
  }

  Result<StreamId> stream_id(std::string_view key) const;
  Result<CoreUpdaterChannel> update_channel(std::string_view key) const;
  Result<MessageChannel> channel(std::string_view key) const;

 private:
  // The value under the key; null for a missing optional key.
  Result<const json::JsonValue*> lookup(std::string_view key, bool required) const;
  template <class T>
  Result<T> framed(std::string_view key, Result<T> decoded) const {
    if (decoded.ok()) return decoded;
    return refusal(key, decoded.error().message());
  }
  Error refusal(std::string_view key, std::string_view cause) const;

  std::string_view command_;
  const InvokeBody& body_;
  const ChannelResolver& channels_;
};

// The argument records of the commands that take arguments, decoded in the
// order the commands read them.
struct UpdateControllerArgs {
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  static Result<UpdateControllerArgs> decode(const ArgReader& args);
};
struct UpdateSecretArgs {
  std::optional<std::string> secret;
  static Result<UpdateSecretArgs> decode(const ArgReader& args);
};
struct ConnectionIdArgs {
  std::string connection_id;
  static Result<ConnectionIdArgs> decode(const ArgReader& args);
};
struct GroupNameArgs {
  std::string group_name;
  static Result<GroupNameArgs> decode(const ArgReader& args);
};
struct DelayGroupArgs {
  std::string group_name;
  std::string test_url;
  std::uint32_t timeout = 0;
  bool keep_fixed = false;
  static Result<DelayGroupArgs> decode(const ArgReader& args);
};
struct ProviderNameArgs {
  std::string provider_name;
  static Result<ProviderNameArgs> decode(const ArgReader& args);
};
struct HealthcheckNodeArgs {
  std::string provider_name;
  std::string proxy_name;
  std::string test_url;
  std::uint32_t timeout = 0;
  static Result<HealthcheckNodeArgs> decode(const ArgReader& args);
};
struct ProxyNameArgs {
  std::string proxy_name;
  static Result<ProxyNameArgs> decode(const ArgReader& args);
};
struct SelectNodeArgs {
  std::string group_name;
  std::string node;
  static Result<SelectNodeArgs> decode(const ArgReader& args);
};
struct DelayProxyArgs {
  std::string proxy_name;
  std::string test_url;
  std::uint32_t timeout = 0;
  static Result<DelayProxyArgs> decode(const ArgReader& args);
};
struct ReloadConfigArgs {
  bool force = false;
  std::string config_path;
  static Result<ReloadConfigArgs> decode(const ArgReader& args);
};
struct PatchBaseConfigArgs {
  json::JsonValue data;
  static Result<PatchBaseConfigArgs> decode(const ArgReader& args);
};
struct UpgradeCoreArgs {
  CoreUpdaterChannel channel = CoreUpdaterChannel::release;
  bool force = false;
  static Result<UpgradeCoreArgs> decode(const ArgReader& args);
};
struct StreamArgs {
  MessageChannel on_message;
  static Result<StreamArgs> decode(const ArgReader& args);
};
struct LogStreamArgs {
  LogLevel level = LogLevel::INFO;
  MessageChannel on_message;
  static Result<LogStreamArgs> decode(const ArgReader& args);
};
struct DisconnectArgs {
  StreamId id;
  std::optional<std::uint64_t> force_timeout;
  static Result<DisconnectArgs> decode(const ArgReader& args);
};

}  // namespace mihomo
