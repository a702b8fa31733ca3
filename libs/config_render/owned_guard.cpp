/*
 * Protects the client's own values while the user's items rewrite the configuration. A snapshot
 * copies those values and hashes them; the same positions are hashed again from later
 * configurations, and comparing three sets of hashes tells which keys an item changed. Restoring
 * then writes the copies back. The hash lists carry no key names, so everything that builds or
 * compares them must walk the keys in the same order.
 */
#include "config_render/owned_guard.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "config_render/owned_keys.hpp"
#include "config_render/siphash.hpp"

namespace config_render {

std::uint64_t value_fingerprint(const yaml::YamlValue& value) {
  SipHasher13 hasher;
  // The kind goes in first so that equal payloads of different kinds, such as true and the integer
  // 1, feed different input.
  hasher.write_u8(std::uint8_t(value.kind()));
  switch (value.kind()) {
    case yaml::Kind::kNull:
    case yaml::Kind::kFloat:  // all floats alike, as documented
      break;
    case yaml::Kind::kBool:
      hasher.write_u8(value.as_bool() ? 1 : 0);
      break;
    case yaml::Kind::kInt:
      hasher.write_u64(std::uint64_t(*value.to_i64()));
      break;
    case yaml::Kind::kUInt:
      hasher.write_u64(*value.to_u64());
      break;
    case yaml::Kind::kString:
      hasher.write_str(value.as_str());
      break;
    case yaml::Kind::kSequence:
      // The length goes in ahead of the items, and the items are hashed in sequence, so [1, 2] and
      // [2, 1] differ.
      hasher.write_u64(value.as_sequence().size());
      for (const auto& item : value.as_sequence()) hasher.write_u64(value_fingerprint(item));
      break;
    case yaml::Kind::kMapping:
      // The hasher begun above is dropped here: mapping_fingerprint writes the kind itself, so a
      // mapping gets the same result by either route.
      return mapping_fingerprint(value.as_mapping());
    case yaml::Kind::kTagged:
      hasher.write_str(value.as_tagged().tag);
      // The zero byte marks where the tag text ends and the value's hash begins.
      hasher.write_u8(0);
      hasher.write_u64(value_fingerprint(value.as_tagged().value));
      break;
  }
  return hasher.finish();
}

// Each key is hashed together with its value, and the pair hashes are joined by XOR, which ignores
// order: {a: 1, b: 2} equals {b: 2, a: 1}, while {a: 2, b: 1} differs. Two identical pairs would
// cancel out, so this relies on unique keys.
std::uint64_t mapping_fingerprint(const yaml::Mapping& mapping) {
  std::uint64_t pairs = 0;
  for (const auto& entry : mapping) {
    SipHasher13 pair;
    pair.write_u64(value_fingerprint(entry.key()));
    pair.write_u64(value_fingerprint(entry.value));
    pairs ^= pair.finish();
  }
  SipHasher13 hasher;
  hasher.write_u8(std::uint8_t(yaml::Kind::kMapping));
  hasher.write_u64(mapping.size());
  hasher.write_u64(pairs);
  return hasher.finish();
}

namespace {

// An absent key gives no fingerprint, which differs from the fingerprint of a key that is present
// with a null value.
Fingerprint fingerprint_of(const yaml::YamlValue* value) {
  if (value == nullptr) return std::nullopt;
  return value_fingerprint(*value);
}

const yaml::Mapping* mapping_at(const yaml::Mapping& config, std::string_view key) {
  const yaml::YamlValue* value = config.find(key);
  return value != nullptr ? value->if_mapping() : nullptr;
}

// Fingerprints of the config's values under the snapshot's keys.
std::vector<Fingerprint> fingerprint_section(const yaml::Mapping& keys, const yaml::Mapping* section) {
  std::vector<Fingerprint> prints;
  prints.reserve(keys.size());
  for (const auto& entry : keys) {
    // A missing key or section still pushes an empty entry, so index i keeps meaning the i-th
    // snapshot key.
    prints.push_back(section != nullptr ? fingerprint_of(section->find(entry.key())) : std::nullopt);
  }
  return prints;
}

std::vector<Fingerprint> fingerprint_values(const yaml::Mapping& values) {
  std::vector<Fingerprint> prints;
  prints.reserve(values.size());
  for (const auto& entry : values) prints.push_back(value_fingerprint(entry.value));
  return prints;
}

// Going back to the client's value is not reported. With a snapshot of 1, a step from 1 to 2
// counts, a following step from 2 to 2 does not, and neither does one from 2 to 1.
bool changed(const Fingerprint& snap, const Fingerprint& before, const Fingerprint& after) {
  return after != before && after != snap;
}

// A key that is not a string adds nothing, leaving just the prefix.
std::string prefixed(std::string_view prefix, const yaml::YamlValue& key) {
  std::string text(prefix);
  if (key.is_string()) text += key.as_str();
  return text;
}

// Sets every entry of `values` into the mapping under key (created, or
// replacing a non-mapping value).
void restore_section(yaml::Mapping& config, std::string_view key, yaml::Mapping values) {
  // Returning early keeps an empty snapshot from creating the section or replacing a value that is
  // not a mapping.
  if (values.empty()) return;
  yaml::YamlValue& slot = config.get_or_insert(key);
  if (!slot.is_mapping()) slot = yaml::Mapping();
  // Only the snapshot's keys are overwritten; other entries that the items put into the section
  // stay.
  for (auto& entry : values) slot.as_mapping().insert(entry.key(), std::move(entry.value));
}

}  // namespace

// Owned and TUN values are copied from the configuration, but dns and hosts are taken out of the
// applied override. Without an override there, those two are not guarded.
OwnedValueSnapshot snapshot_owned_values(const yaml::Mapping& config, const yaml::Sequence& tun_keys,
                                         AppliedOverride applied) {
  OwnedValueSnapshot snapshot;
  for (std::string_view key : CLIENT_OWNED_KEYS) {
    const yaml::YamlValue* value = config.find(key);
    if (value != nullptr) snapshot.owned.insert(key, *value);
  }
  const yaml::Mapping* tun = mapping_at(config, "tun");
  if (tun != nullptr) {
    for (const auto& key : tun_keys) {
      const yaml::YamlValue* value = tun->find(key);
      if (value != nullptr) snapshot.tun.insert(key, *value);
    }
  }
  std::optional<yaml::YamlValue> dns = applied.remove("dns");
  if (dns && dns->is_mapping()) snapshot.dns = std::move(dns->as_mapping());
  snapshot.hosts = applied.remove("hosts");

  OwnedValueFingerprints& prints = snapshot.fingerprints;
  prints.owned.reserve(CLIENT_OWNED_KEYS.size());
  // Absent owned keys get an empty entry, one for each CLIENT_OWNED_KEYS position, while the tun
  // and dns lists hold only keys that were found.
  for (std::string_view key : CLIENT_OWNED_KEYS) prints.owned.push_back(fingerprint_of(snapshot.owned.find(key)));
  prints.tun = fingerprint_values(snapshot.tun);
  prints.dns = fingerprint_values(snapshot.dns);
  prints.hosts = snapshot.hosts ? Fingerprint(value_fingerprint(*snapshot.hosts)) : std::nullopt;
  return snapshot;
}

OwnedValueFingerprints fingerprint_owned_values(const OwnedValueSnapshot& snapshot, const yaml::Mapping& config) {
  OwnedValueFingerprints prints;
  prints.owned.reserve(CLIENT_OWNED_KEYS.size());
  for (std::string_view key : CLIENT_OWNED_KEYS) prints.owned.push_back(fingerprint_of(config.find(key)));
  prints.tun = fingerprint_section(snapshot.tun, mapping_at(config, "tun"));
  prints.dns = fingerprint_section(snapshot.dns, mapping_at(config, "dns"));
  // Without hosts in the snapshot the field stays empty, and discarded_keys skips it too.
  if (snapshot.hosts) prints.hosts = fingerprint_of(config.find("hosts"));
  return prints;
}

// Both fingerprint sets must come from this same snapshot, because before and after are read with
// the snapshot's indexes and no length check.
std::vector<TriStr> discarded_keys(const OwnedValueSnapshot& snapshot, const OwnedValueFingerprints& before,
                                   const OwnedValueFingerprints& after) {
  const OwnedValueFingerprints& own = snapshot.fingerprints;
  std::vector<TriStr> keys;
  for (std::size_t i = 0; i < own.owned.size(); ++i) {
    if (changed(own.owned[i], before.owned[i], after.owned[i])) keys.emplace_back(CLIENT_OWNED_KEYS[i]);
  }
  for (std::size_t i = 0; i < own.tun.size(); ++i) {
    if (changed(own.tun[i], before.tun[i], after.tun[i])) keys.emplace_back(prefixed("tun.", snapshot.tun.at(i).key()));
  }
  for (std::size_t i = 0; i < own.dns.size(); ++i) {
    if (changed(own.dns[i], before.dns[i], after.dns[i])) keys.emplace_back(prefixed("dns.", snapshot.dns.at(i).key()));
  }
  if (snapshot.hosts && changed(own.hosts, before.hosts, after.hosts)) keys.emplace_back("hosts");
  return keys;
}

yaml::Mapping restore_owned_values(OwnedValueSnapshot snapshot, yaml::Mapping config) {
  for (std::string_view key : CLIENT_OWNED_KEYS) {
    // An owned key that the client left unset is removed, so a value an item invented for it does
    // not survive the restore.
    if (!snapshot.owned.contains(key)) config.remove(key);
  }
  for (auto& entry : snapshot.owned) config.insert(entry.key(), std::move(entry.value));
  restore_section(config, "tun", std::move(snapshot.tun));
  restore_section(config, "dns", std::move(snapshot.dns));
  if (snapshot.hosts) config.insert("hosts", std::move(*snapshot.hosts));
  return config;
}

ScriptLogEntry warn_discarded_key(std::string_view key) {
  return {"warn", fmt::format("`{}` is managed by Settings; the value written here was discarded", key)};
}

}  // namespace config_render
