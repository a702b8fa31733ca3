#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/decode.hpp"
#include "record/record.hpp"
#include "service-ipc/owner_identity.hpp"
#include "service-ipc/tagged_enum.hpp"

// The bodies the client sends. A body is turned into a value tree and written
// with every object's keys in ascending byte order (to_body_text); the
// service reads them in any order.
//
//   AuthenticatedRequest<WriterConfig> body{credentials, WriterConfig{...}};
//   std::string text = to_body_text(json::to_value(body));
namespace tarnwell_service_ipc {

struct OwnerCredentials {
  OwnerIdentity identity;
  std::string app_data_dir;
  std::optional<std::string> token;

  static const record::Table<OwnerCredentials>& record_table();
  bool operator==(const OwnerCredentials&) const = default;
};

struct OwnerSessionProof {
  std::string token;
  std::uint64_t generation = 0;

  static const record::Table<OwnerSessionProof>& record_table();
  bool operator==(const OwnerSessionProof&) const = default;
};

// A request outside an owner session; T = json::Unit sends a null payload.
template <class T>
struct AuthenticatedRequest {
  OwnerCredentials credentials;
  std::optional<T> payload;

  static const record::Table<AuthenticatedRequest>& record_table() {
    static const record::Table<AuthenticatedRequest> table(
        {.name = "AuthenticatedRequest"}, {record::field<&AuthenticatedRequest::credentials>("credentials"),
                                           record::field<&AuthenticatedRequest::payload>("payload")});
    return table;
  }
};

template <class T>
struct AuthenticatedSessionRequest {
  OwnerCredentials credentials;
  OwnerSessionProof session;
  std::optional<T> payload;

  static const record::Table<AuthenticatedSessionRequest>& record_table() {
    static const record::Table<AuthenticatedSessionRequest> table(
        {.name = "AuthenticatedSessionRequest"},
        {record::field<&AuthenticatedSessionRequest::credentials>("credentials"),
         record::field<&AuthenticatedSessionRequest::session>("session"),
         record::field<&AuthenticatedSessionRequest::payload>("payload")});
    return table;
  }
};

struct WriterConfig {
  std::string directory = "./logs";
  std::uint64_t max_log_size = 10485760;
  std::uint64_t max_log_files = 8;

  static const record::Table<WriterConfig>& record_table();
  bool operator==(const WriterConfig&) const = default;
};

struct RuntimeAsset {
  std::string source;
  std::string destination;

  static const record::Table<RuntimeAsset>& record_table();
  bool operator==(const RuntimeAsset&) const = default;
};

struct RemoteProvider {
  std::string destination;
  std::string url;

  static const record::Table<RemoteProvider>& record_table();
  bool operator==(const RemoteProvider&) const = default;
};

struct RuntimeBundle {
  std::string yaml;
  std::vector<RuntimeAsset> assets;
  std::vector<RemoteProvider> remote_providers;
  std::string core_path;

  static const record::Table<RuntimeBundle>& record_table();
  bool operator==(const RuntimeBundle&) const = default;
};

// Tagged with "mode"; the data keys stand beside the tag.
struct MacosProxyConfig {
  enum class Kind { Disabled, Global, Pac };
  Kind kind = Kind::Disabled;
  std::string host;        // Global
  std::uint16_t port = 0;  // Global
  std::string bypass;      // Global
  std::string url;         // Pac

  static const tagged::Spec& tagged_spec();
  void set(std::size_t variant, const tagged::Data& data);
  void write_tagged(json::Writer& w) const;
  bool operator==(const MacosProxyConfig&) const = default;
};

struct StartClashRequest {
  RuntimeBundle runtime;
  std::string proposed_session_token;
  std::optional<MacosProxyConfig> macos_proxy;

  static const record::Table<StartClashRequest>& record_table();
  bool operator==(const StartClashRequest&) const = default;
};

struct RuntimeFileRequest {
  std::string destination;
  std::uint64_t offset = 0;

  static const record::Table<RuntimeFileRequest>& record_table();
  bool operator==(const RuntimeFileRequest&) const = default;
};

struct CoreRequirement {
  std::string name;
  std::optional<std::string> sha256;

  static const record::Table<CoreRequirement>& record_table();
  bool operator==(const CoreRequirement&) const = default;
};

// The wire text of a body: every object's keys in ascending byte order.
std::string to_body_text(const json::JsonValue& value);

}  // namespace tarnwell_service_ipc

namespace json {

// Externally tagged: {"Windows": {"sid": ...}} or {"Unix": {"uid": .., "gid": ..}}.
template <>
struct Codec<tarnwell_service_ipc::OwnerIdentity> {
  template <class Src>
  static void read(Src& src, tarnwell_service_ipc::OwnerIdentity& out) {
    if (src.peek() != Token::Object) invalid_type(src, "enum OwnerIdentity");
    src.begin_object();
    std::string_view key;
    if (!src.next_key(key)) src.fail("invalid length 0, expected map with a single key");
    if (key == "Windows") {
      tarnwell_service_ipc::WindowsOwner owner;
      read_fields(src, {{"sid", [&owner](Src& s) { Codec<std::string>::read(s, owner.sid); }}});
      out.value = std::move(owner);
    } else if (key == "Unix") {
      tarnwell_service_ipc::UnixOwner owner;
      read_fields(src, {{"uid", [&owner](Src& s) { Codec<std::uint32_t>::read(s, owner.uid); }},
                        {"gid", [&owner](Src& s) { Codec<std::uint32_t>::read(s, owner.gid); }}});
      out.value = owner;
    } else {
      static constexpr std::string_view kVariants[] = {"Windows", "Unix"};
      src.fail_at_key(unknown_variant_message(key, kVariants, 2));
    }
    if (src.next_key(key)) src.fail_at_key("invalid length 2, expected map with a single key");
  }
  static void write(Writer& w, const tarnwell_service_ipc::OwnerIdentity& v);

 private:
  template <class Src>
  struct Slot {
    std::string_view key;
    std::function<void(Src&)> read;
  };
  template <class Src>
  static void read_fields(Src& src, std::vector<Slot<Src>> slots) {
    if (src.peek() != Token::Object) invalid_type(src, "struct variant");
    src.begin_object();
    std::vector<bool> seen(slots.size(), false);
    std::string_view key;
    while (src.next_key(key)) {
      std::size_t i = 0;
      while (i < slots.size() && slots[i].key != key) ++i;
      if (i == slots.size()) {
        src.skip();
        continue;
      }
      if (seen[i]) src.fail_at_key(fmt::format("duplicate field `{}`", key));
      seen[i] = true;
      slots[i].read(src);
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!seen[i]) src.fail(fmt::format("missing field `{}`", slots[i].key));
    }
  }
};

}  // namespace json

namespace declare {
template <>
struct Describe<tarnwell_service_ipc::OwnerIdentity> {
  static DataType shape(TypeRegistry& r) { return json_value(r); }
};
}  // namespace declare

namespace record {
template <>
struct YamlCodec<tarnwell_service_ipc::OwnerIdentity>
    : tarnwell_service_ipc::YamlViaJson<tarnwell_service_ipc::OwnerIdentity> {};
}  // namespace record
