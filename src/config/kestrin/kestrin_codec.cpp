#include "config/kestrin/kestrin.hpp"
#include "config/kestrin/sensitive_text.hpp"
#include "json/decode.hpp"
#include "record/record.hpp"

Result<IKestrinTheme> IKestrinTheme::deserialize_json(const json::JsonValue& value) {
  return json::from_value<IKestrinTheme>(value);
}
Result<IKestrinTheme> IKestrinTheme::deserialize_yaml(const yaml::Node& node) {
  return record::from_yaml_node<IKestrinTheme>(node);
}

Result<IKestrinTestItem> IKestrinTestItem::deserialize_json(const json::JsonValue& value) {
  return json::from_value<IKestrinTestItem>(value);
}
Result<IKestrinTestItem> IKestrinTestItem::deserialize_yaml(const yaml::Node& node) {
  return record::from_yaml_node<IKestrinTestItem>(node);
}

Result<ProfileDnsSettings> ProfileDnsSettings::deserialize_json(const json::JsonValue& value) {
  return json::from_value<ProfileDnsSettings>(value);
}
Result<ProfileDnsSettings> ProfileDnsSettings::deserialize_yaml(const yaml::Node& node) {
  return record::from_yaml_node<ProfileDnsSettings>(node);
}

Result<IKestrin> IKestrin::from_yaml_text(std::string_view text) { return record::from_yaml_text<IKestrin>(text); }

Result<IKestrin> IKestrin::deserialize_yaml(const yaml::Node& node) { return record::from_yaml_node<IKestrin>(node); }

Result<std::string> IKestrin::to_yaml_text(const IKestrin& record) {
  yaml::YamlValue value;
  try {
    value = record::to_yaml_value(record);
  } catch (const encrypt::SensitiveFieldFailure& failure) {
    return failure.error();
  }
  return yaml::emit(value);
}

Result<IKestrin> IKestrin::deserialize_json(const json::JsonValue& value) {
  return json::from_value<IKestrin>(value, json::KeyOrder::Sorted);
}

std::string IKestrin::to_json_text(const IKestrin& record) { return json::to_text(record); }
