#include "config/profiles/profile_records.hpp"

#include "json/decode.hpp"
#include "record/record.hpp"

namespace {

using record::field;
using record::Missing;
using record::Write;

constexpr std::string_view kModulePath = "tarnwell_profile";

// Unset while missing from an object, and also while missing from the end of
// an array read positionally.
constexpr record::FieldOptions kTrailingOptional{.missing = Missing::Default};
constexpr record::FieldOptions kOmittedTrailingOptional{.missing = Missing::Default, .write = Write::OmitAbsent};

}  // namespace

const record::Table<PrfSelected>& PrfSelected::record_table() {
  static const record::Table<PrfSelected> table{
      {.name = "PrfSelected", .module_path = kModulePath},
      {field<&PrfSelected::name>("name", kTrailingOptional), field<&PrfSelected::now>("now", kTrailingOptional)}};
  return table;
}

const record::Table<PrfExtra>& PrfExtra::record_table() {
  static const record::Table<PrfExtra> table{
      {.name = "PrfExtra", .module_path = kModulePath},
      {field<&PrfExtra::upload>("upload"), field<&PrfExtra::download>("download"), field<&PrfExtra::total>("total"),
       field<&PrfExtra::expire>("expire")}};
  return table;
}

const record::Table<PrfOption>& PrfOption::record_table() {
  static const record::Table<PrfOption> table{
      {.name = "PrfOption", .module_path = kModulePath},
      {field<&PrfOption::user_agent>("user_agent", kOmittedTrailingOptional),
       field<&PrfOption::with_proxy>("with_proxy", kOmittedTrailingOptional),
       field<&PrfOption::self_proxy>("self_proxy", kOmittedTrailingOptional),
       field<&PrfOption::update_interval>("update_interval", kOmittedTrailingOptional),
       field<&PrfOption::timeout_seconds>("timeout_seconds",
                                          {.missing = Missing::Default,
                                           .write = Write::OmitAbsent,
                                           .doc = " HTTP request timeout in seconds\n default is 60 seconds"}),
       field<&PrfOption::danger_accept_invalid_certs>(
           "danger_accept_invalid_certs",
           {.missing = Missing::Default, .write = Write::OmitAbsent, .doc = " default is `false`"}),
       field<&PrfOption::allow_auto_update>("allow_auto_update", kOmittedTrailingOptional),
       field<&PrfOption::merge>("merge", kTrailingOptional), field<&PrfOption::script>("script", kTrailingOptional),
       field<&PrfOption::rules>("rules", kTrailingOptional), field<&PrfOption::proxies>("proxies", kTrailingOptional),
       field<&PrfOption::groups>("groups", kTrailingOptional)}};
  return table;
}

const record::Table<PrfItem>& PrfItem::record_table() {
  static const record::Table<PrfItem> table{
      {.name = "PrfItem", .module_path = kModulePath},
      {field<&PrfItem::uid>("uid"),
       field<&PrfItem::itype>("type", {.name = "type", .doc = " enum value: remote | local | script | merge"}),
       field<&PrfItem::name>("name"), field<&PrfItem::file>("file"),
       field<&PrfItem::desc>("desc", {.write = Write::OmitAbsent}),
       field<&PrfItem::url>("url", {.write = Write::OmitAbsent}),
       field<&PrfItem::selected>("selected", {.write = Write::OmitAbsent}),
       field<&PrfItem::extra>("extra", {.write = Write::OmitAbsent}), field<&PrfItem::updated>("updated"),
       field<&PrfItem::option>("option", {.write = Write::OmitAbsent}),
       field<&PrfItem::home>("home", {.write = Write::OmitAbsent})}};
  return table;
}

const record::Table<IProfiles>& IProfiles::record_table() {
  static const record::Table<IProfiles> table{
      {.name = "IProfiles", .module_path = kModulePath, .doc = {" Define the `profiles.yaml` schema"}},
      {field<&IProfiles::current>("current"), field<&IProfiles::items>("items")}};
  return table;
}

const record::Table<SeqMap>& SeqMap::record_table() {
  static const record::Table<SeqMap> table{{.name = "SeqMap", .module_path = kModulePath},
                                           {field<&SeqMap::prepend>("prepend"), field<&SeqMap::append>("append"),
                                            field<&SeqMap::delete_>("delete", {.name = "delete"})}};
  return table;
}

Result<PrfSelected> PrfSelected::deserialize_value(const json::JsonValue& value) {
  return json::from_value<PrfSelected>(value, json::KeyOrder::AsStored);
}

Result<PrfExtra> PrfExtra::deserialize_value(const json::JsonValue& value) {
  return json::from_value<PrfExtra>(value, json::KeyOrder::AsStored);
}

Result<PrfOption> PrfOption::deserialize_value(const json::JsonValue& value) {
  return json::from_value<PrfOption>(value, json::KeyOrder::AsStored);
}

Result<IProfiles> IProfiles::deserialize_yaml(std::string_view text) { return record::from_yaml_text<IProfiles>(text); }

Result<std::string> IProfiles::to_yaml_text(const IProfiles& profiles) { return record::to_yaml_text(profiles); }

std::string IProfiles::to_json_text(const IProfiles& profiles) { return json::to_text(profiles); }

Result<SeqMap> SeqMap::deserialize_yaml(std::string_view text) { return record::from_yaml_text<SeqMap>(text); }
