/*
 * Fingerprints the DNS entries of a profile so that a user's confirmation can be tied to exactly
 * those entries. The chosen entries are copied out of the dns mapping, converted to JSON, written
 * with sorted keys and hashed together with the profile's uid. The conversion is recursive and
 * stops at the first value or key that has no JSON form.
 */
#include "enhance/dns_digest.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "json/writer.hpp"
#include "profile_script/json_value.hpp"
#include "utils/hex.hpp"

namespace dns {

namespace {

// The order here does not affect the digest, since the JSON is sorted. Adding or removing a key
// does change it for profiles that use that key, and their stored confirmations then no longer
// match.
constexpr std::array<std::string_view, 3> kDigestKeys = {"proxy-server-nameserver", "proxy-server-nameserver-policy",
                                                         "nameserver-policy"};

Result<json::JsonValue> object_of(const yaml::Mapping& mapping) {
  json::JsonObject object;
  object.reserve(mapping.size());
  for (const auto& entry : mapping) {
    QN_TRY(std::string key, profile_script::json_key_text(entry.key()));
    QN_TRY(json::JsonValue value, to_json(entry.value));
    // Keys that become the same text share one member, and the later value replaces the earlier
    // one.
    object[key] = std::move(value);
  }
  return json::JsonValue(std::move(object));
}

// The 32 bytes of the hash become 64 hex characters.
std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return help::to_hex(digest);
}

}  // namespace

Result<json::JsonValue> to_json(const yaml::YamlValue& value) {
  switch (value.kind()) {
    case yaml::Kind::kNull:
      return json::JsonValue(nullptr);
    case yaml::Kind::kBool:
      return json::JsonValue(value.as_bool());
    case yaml::Kind::kInt:
      return json::JsonValue(*value.to_i64());
    case yaml::Kind::kUInt:
      return json::JsonValue(*value.to_u64());
    case yaml::Kind::kFloat:
      // JSON has no NaN or infinity, so both become null and give the same digest as a null in
      // that place.
      if (!std::isfinite(value.as_float())) return json::JsonValue(nullptr);
      return json::JsonValue(value.as_float());
    case yaml::Kind::kString:
      return json::JsonValue(value.as_str());
    case yaml::Kind::kSequence: {
      json::JsonArray array;
      array.reserve(value.as_sequence().size());
      for (const auto& item : value.as_sequence()) {
        QN_TRY(json::JsonValue converted, to_json(item));
        array.push_back(std::move(converted));
      }
      return json::JsonValue(std::move(array));
    }
    case yaml::Kind::kMapping:
      return object_of(value.as_mapping());
    case yaml::Kind::kTagged: {
      QN_TRY(json::JsonValue inner, to_json(value.as_tagged().value));
      json::JsonObject object;
      // The tag stays part of the value: a 1 tagged "x" becomes {"!x":1}, so adding or changing a
      // tag changes the digest.
      object["!" + value.as_tagged().tag] = std::move(inner);
      return json::JsonValue(std::move(object));
    }
  }
  return json::JsonValue(nullptr);
}

Result<std::optional<std::string>> settings_digest(std::string_view profile_uid, const yaml::Mapping& config) {
  const yaml::YamlValue* dns = config.find("dns");
  if (dns == nullptr || !dns->is_mapping()) return std::optional<std::string>();
  yaml::Mapping selected;
  for (std::string_view key : kDigestKeys) {
    const yaml::YamlValue* value = dns->as_mapping().find(key);
    if (value != nullptr) selected.insert(key, *value);
  }
  if (selected.empty()) return std::optional<std::string>();
  QN_TRY(json::JsonValue converted, object_of(selected));
  std::string bytes(profile_uid);
  // The zero byte marks where the uid ends, so that characters cannot move between uid and JSON
  // without changing the hash. The uid itself gives equal entries in two profiles different
  // digests.
  bytes.push_back('\0');
  // Sorting keeps the digest stable when mapping keys are merely rearranged. Sequences keep their
  // order, so swapping two nameservers does change it.
  bytes += json::to_text(converted, json::KeyOrder::Sorted);
  return std::optional<std::string>(sha256_hex(bytes));
}

}  // namespace dns
