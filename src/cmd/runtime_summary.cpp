/*
 * Reduces the runtime configuration to a small JSON object: three keys converted as they stand,
 * plus the list of proxy names. runtime_summary_json writes it and Describe declares its fields,
 * so a key added to one has to be added to the other.
 */
#include "cmd/runtime_summary.hpp"

#include <string_view>
#include <utility>

#include "ipc/builtin_types.hpp"
#include "json/writer.hpp"
#include "record/value_convert.hpp"
#include "yaml/mapping.hpp"

namespace cmd {
namespace {

// A missing or non-sequence `proxies` gives an empty list. Entries without a text name are
// skipped, so [{name: A}, {name: 5}, {name: B}] gives ["A","B"], and a position in the result need
// not be the position in the configuration.
json::JsonArray proxy_names(const yaml::YamlValue* proxies) {
  json::JsonArray names;
  const yaml::Sequence* entries = proxies != nullptr ? proxies->if_sequence() : nullptr;
  if (entries == nullptr) return names;
  for (const yaml::YamlValue& entry : *entries) {
    const yaml::YamlValue* name = entry.is_mapping() ? entry.get("name") : nullptr;
    if (name != nullptr && name->is_string()) names.emplace_back(name->as_str());
  }
  return names;
}

// A missing key is a null value, not an error. A failed conversion gets the key's name as context,
// such as "runtime configuration key mode".
Result<json::JsonValue> as_written(const yaml::Mapping& config, std::string_view key) {
  const yaml::YamlValue* value = config.find(key);
  if (value == nullptr) return json::JsonValue();
  return record::json_from_yaml(*value).context(std::string("runtime configuration key ") + std::string(key));
}

}  // namespace

Result<std::string> runtime_summary_json(const yaml::Mapping& config) {
  json::JsonObject summary;
  for (std::string_view key : {"mode", "mixed-port", "authentication"}) {
    Result<json::JsonValue> value = as_written(config, key);
    // One key that cannot be converted fails the whole summary; no partial object is returned.
    if (!value.ok()) return value.error();
    summary[key] = std::move(*value);
  }
  summary["proxyNames"] = proxy_names(config.find("proxies"));
  return json::to_text(json::JsonValue(std::move(summary)));
}

}  // namespace cmd

namespace declare {
namespace {

NamedType runtime_type(std::string name) {
  NamedType type;
  type.name = std::move(name);
  type.module_path = "app_lib::cmd::runtime";
  return type;
}

}  // namespace

NamedType Describe<cmd::RuntimeSummary>::header() { return runtime_type("RuntimeSummary"); }

// The three copied keys are declared as free JSON because their values are never checked for type;
// only the names are known to be texts.
DataType Describe<cmd::RuntimeSummary>::build(TypeRegistry& registry) {
  return named_struct({field("mode", json_value(registry)), field("mixed-port", json_value(registry)),
                       field("authentication", json_value(registry)),
                       field("proxyNames", list(ipc::text_of(registry)))});
}

}  // namespace declare
